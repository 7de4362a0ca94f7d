#include "menubar/model/DiskMetrics.h"

#include <algorithm>

#include "platform/fs/VolumeCapacity.h"

namespace corvane::menubar {

std::optional<VolumeAttributes> StatvfsVolumeReader::read(const std::string& path, int& error) const {
  const auto capacity = platform::volumeCapacity(path);
  if (!capacity) {
    error = capacity.error().underlyingErrno;
    return std::nullopt;
  }
  VolumeAttributes attributes;
  attributes.size = capacity->size;
  attributes.freeSize = capacity->available;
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

DiskMetricsResult readDiskMetrics(const std::string& path, const VolumeReader& reader) {
  int error = 0;
  const auto attributes = reader.read(path, error);
  if (!attributes) return {std::nullopt, error};
  return {diskMetricsFrom(*attributes), 0};
}

HelperDiskMetrics diskMetricsForHomeVolume(const std::string& home, const VolumeReader& reader) {
  return readDiskMetrics(home, reader).metrics.value_or(HelperDiskMetrics{});
}

}  // namespace corvane::menubar
