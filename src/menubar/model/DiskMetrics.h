// Free, used and purgeable space of a volume, as the panel shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Result.h"

namespace corvane::menubar {

struct HelperDiskMetrics {
  std::int64_t total = 0;
  std::int64_t used = 0;
  std::int64_t free = 0;
  std::int64_t purgeable = 0;

  friend bool operator==(const HelperDiskMetrics&, const HelperDiskMetrics&) = default;
};

// What the file system says about the volume holding a path.
struct VolumeAttributes {
  std::optional<std::int64_t> size;      // absent: not reported
  std::optional<std::int64_t> freeSize;  // absent: not reported
  // The capacity available for important usage, which counts space the
  // system can purge on demand. Linux has no such figure; absent there.
  std::optional<std::int64_t> importantUsageCapacity;
};

class VolumeReader {
 public:
  virtual ~VolumeReader() = default;
  // The errno when the file-system attributes cannot be read.
  virtual platform::Result<VolumeAttributes, int> read(const std::string& path) const = 0;
};

// statvfs: size = f_blocks * f_frsize, free = f_bavail * f_frsize (what an
// unprivileged user can still write); no important-usage capacity.
class StatvfsVolumeReader final : public VolumeReader {
 public:
  platform::Result<VolumeAttributes, int> read(const std::string& path) const override;
};

// Total, used, free and purgeable from the attributes:
// 0 <= free <= total, used = total - free, purgeable >= 0.
HelperDiskMetrics diskMetricsFrom(const VolumeAttributes& attributes);

// The metrics of the volume holding the path, or the errno of the failed read.
platform::Result<HelperDiskMetrics, int> readDiskMetrics(const std::string& path, const VolumeReader& reader);

// The metrics of the home folder's volume; all zeros when reading fails.
HelperDiskMetrics diskMetricsForHomeVolume(const std::string& home, const VolumeReader& reader);

}  // namespace corvane::menubar
