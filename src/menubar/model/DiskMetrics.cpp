/*
 * Reads a volume's raw figures and reduces them to totals that stay consistent with each other.
 * Readers supply optional attributes, diskMetricsFrom does the arithmetic, and a read error is
 * passed on until the home-volume call turns it into zeros.
 */
#include "menubar/model/DiskMetrics.h"

#include <algorithm>

#include "platform/fs/VolumeCapacity.h"

namespace corvane::menubar {

platform::Result<VolumeAttributes, int> StatvfsVolumeReader::read(const std::string& path) const {
  const auto capacity = platform::volumeCapacity(path);
  if (!capacity) return capacity.error();
  VolumeAttributes attributes;
  attributes.size = capacity->size;
  attributes.freeSize = capacity->available;
  return attributes;
}

HelperDiskMetrics diskMetricsFrom(const VolumeAttributes& attributes) {
  const std::int64_t total = std::max<std::int64_t>(0, attributes.size.value_or(0));
  const std::int64_t volumeFree = std::max<std::int64_t>(0, attributes.freeSize.value_or(0));
  const std::int64_t base = std::min(total, volumeFree);
  // With total 100, free 30 and important-usage 50, base is 30, free becomes 50, used 50 and
  // purgeable 20. Without the important-usage figure, free ends up equal to base and purgeable is
  // 0.
  std::int64_t free = attributes.importantUsageCapacity
                          ? std::max(*attributes.importantUsageCapacity, base)
                          : volumeFree;
  // Base never exceeds total, so this cap cannot push free below base and purgeable stays
  // non-negative.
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
