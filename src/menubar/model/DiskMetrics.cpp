#include "menubar/model/DiskMetrics.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace corvane::menubar {

namespace {

std::int64_t saturatingProduct(std::uint64_t a, std::uint64_t b) {
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (a != 0 && b > max / a) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(a * b);
}

}  // namespace

platform::Result<VolumeAttributes, int> StatvfsVolumeReader::read(const std::string& path) const {
  struct statvfs vfs {};
  if (::statvfs(path.c_str(), &vfs) != 0) return errno;
  VolumeAttributes attributes;
  attributes.size = saturatingProduct(vfs.f_blocks, vfs.f_frsize);
  attributes.freeSize = saturatingProduct(vfs.f_bavail, vfs.f_frsize);
  return attributes;
}

HelperDiskMetrics diskMetricsFrom(const VolumeAttributes& attributes) {
  const std::int64_t total = std::max<std::int64_t>(0, attributes.size.value_or(0));
  const std::int64_t volumeFree = std::max<std::int64_t>(0, attributes.freeSize.value_or(0));
  const std::int64_t base = std::min(total, volumeFree);
  std::int64_t free = attributes.importantUsageCapacity
                          ? std::max(*attributes.importantUsageCapacity, base)
                          : volumeFree;
  free = std::min(free, total);
  return {total, total - free, free, free - base};
}

platform::Result<HelperDiskMetrics, int> readDiskMetrics(const std::string& path, const VolumeReader& reader) {
  const auto attributes = reader.read(path);
  if (!attributes) return attributes.error();
  return diskMetricsFrom(*attributes);
}

HelperDiskMetrics diskMetricsForHomeVolume(const std::string& home, const VolumeReader& reader) {
  const auto metrics = readDiskMetrics(home, reader);
  return metrics ? *metrics : HelperDiskMetrics{};
}

}  // namespace corvane::menubar
