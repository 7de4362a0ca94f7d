// The simulator runtime scan: the tools' listing with every mounted image
// measured on disk, the measurements running side by side.
#include <algorithm>
#include <thread>

#include "platform/data/DateText.h"
#include "service/SimulatorRuntimes.h"
#include "records/SimulatorRuntimeImageIPC.h"

namespace corvane::service {

std::vector<records::SimulatorRuntimeImageIPC> SimulatorRuntimeService::scanSimulatorRuntimes() const {
  // A failed scan becomes an empty list here; verifySimulatorRuntimes keeps the two apart for
  // callers that need to know.
  const auto images = SimulatorRuntimeImageScanner::scan(environment_.tools).value_or(
      std::vector<SimulatorRuntimeImage>{});
  if (images.empty()) return {};

  std::mutex lock;
  std::map<std::string, std::int64_t> measurements;
  // The latch must start at exactly the number of workers launched below, so this test and the
  // loop's mountPath test have to agree. Too high a count would leave wait blocked for good.
  const auto measured = std::count_if(images.begin(), images.end(),
                                      [](const SimulatorRuntimeImage& image) { return image.mountPath.has_value(); });
  std::latch group(measured);
  {
    // One measurement per mounted image, all at once: each walks a whole image.
    std::vector<std::jthread> workers;
    workers.reserve(static_cast<std::size_t>(measured));
    for (const auto& image : images) {
      if (!image.mountPath) continue;
      // The path and identifier are copied into the worker; the lock, map and latch are shared by
      // reference, and the workers are joined at the end of this block, before any of those is
      // destroyed.
      workers.emplace_back([this, &lock, &measurements, &group, mountPath = *image.mountPath,
                            identifier = image.identifier] {
        measureRuntimeSize(mountPath, lock, measurements, identifier, group);
      });
    }
    group.wait();
  }

  std::vector<records::SimulatorRuntimeImageIPC> records;
  records.reserve(images.size());
  for (const auto& image : images) {
    records::SimulatorRuntimeImageIPC record{image.identifier, image.platform, image.version, image.build,
                                            image.sizeBytes,  image.deletable, std::nullopt,  image.imagePath};
    const auto entry = measurements.find(image.identifier);
    // A measurement of 0 means du gave nothing usable, so the size from the listing stays: listed
    // 7000000000 and measured 0 gives 7000000000. Unmounted images have no measurement and keep
    // theirs too.
    if (entry != measurements.end() && entry->second >= 1) record.sizeBytes = entry->second;
    if (image.lastUsedAt) record.lastUsedAt = platform::internetDateTime(*image.lastUsedAt);
    records.push_back(std::move(record));
  }
  return records;
}

void SimulatorRuntimeService::measureRuntimeSize(const std::string& mountPath, std::mutex& lock,
                                       std::map<std::string, std::int64_t>& measurements,
                                       const std::string& identifier, std::latch& group) const {
  const std::int64_t size = duSizeInBytes(environment_.tools, mountPath);
  {
    // Covers only the map write; held during du, it would make the measurements run one after
    // another.
    std::lock_guard guard(lock);
    measurements[identifier] = size;
  }
  // Comes after the write, so the waiting thread finds every result in the map.
  group.count_down();
}

std::optional<std::vector<SimulatorRuntimeImage>> SimulatorRuntimeService::verifySimulatorRuntimes() const {
  return SimulatorRuntimeImageScanner::scan(environment_.tools);
}

std::optional<std::string> SimulatorRuntimeService::deleteSimulatorRuntime(const std::string& identifier) const {
  return SimulatorRuntimeImageScanner::deleteRuntime(environment_.tools, identifier);
}

}  // namespace corvane::service
