// The capacity of the mounted file system that holds a path, as statvfs(2)
// reports it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Result.h"

namespace corvane::platform {

struct VolumeCapacity {
  std::int64_t size = 0;       // f_blocks * f_frsize
  std::int64_t available = 0;  // f_bavail * f_frsize: what an unprivileged user can still write
};

// Both figures in bytes, saturating at the largest signed 64-bit value; the
// errno when the file system cannot be asked.
Result<VolumeCapacity, int> volumeCapacity(const std::string& path);

}  // namespace corvane::platform
