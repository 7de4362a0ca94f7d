/*
 * Asks statvfs for the block counts and turns them into bytes with a capped multiplication.
 */
#include "platform/fs/VolumeCapacity.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <limits>

#include "platform/fs/SystemPath.h"

namespace corvane::platform {

namespace {

// Dividing first avoids the overflow it tests for: with a = 4096, max / a is 2251799813685247, so
// one block more already gives the cap. The zero test guards the division.
std::int64_t saturatingProduct(std::uint64_t a, std::uint64_t b) {
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (a != 0 && b > max / a) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(a * b);
}

}  // namespace

Result<VolumeCapacity, int> volumeCapacity(const std::string& path) {
  if (const int error = pathTextError(path)) return error;
  struct statvfs vfs {};
  if (::statvfs(path.c_str(), &vfs) != 0) return errno ? errno : EIO;
  return VolumeCapacity{saturatingProduct(vfs.f_blocks, vfs.f_frsize), saturatingProduct(vfs.f_bavail, vfs.f_frsize)};
}

}  // namespace corvane::platform
