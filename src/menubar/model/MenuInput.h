// The snapshot that drives the status item and the panel, and the pure
// rules derived from it: recommendations, scan line, days since the last
// scan, lasting memory pressure, and the named preview snapshots.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "menubar/model/Date.h"
#include "menubar/model/DiskMetrics.h"
#include "menubar/model/SummaryPayload.h"
#include "menubar/model/SystemServices.h"

namespace corvane::menubar {

enum class HelperMemoryPressure : int { normal = 1, warning = 2, critical = 4 };

// 1, 2 and 4 name a level; any other raw value none.
std::optional<HelperMemoryPressure> memoryPressureFromRaw(int raw);

struct HelperMemoryState {
  HelperMemoryPressure pressure = HelperMemoryPressure::normal;
  std::int64_t swapUsedBytes = 0;
  std::optional<Date> elevatedSince;

  friend bool operator==(const HelperMemoryState&, const HelperMemoryState&) = default;
};

struct HelperRecommendation {
  enum class Kind { freeMemory, runScan, updates, grantAccess, installCorvane, freeUpSpace };

  Kind kind = Kind::grantAccess;
  bool lowOnDisk = false;                 // freeMemory
  std::optional<std::int64_t> daysSince;  // runScan; none: never scanned
  std::int64_t count = 0;                 // updates
  AccessGuidance guidance;                // grantAccess: how access is granted here

  static HelperRecommendation freeMemory(bool lowOnDisk) { return {Kind::freeMemory, lowOnDisk, {}, 0, {}}; }
  static HelperRecommendation runScan(std::optional<std::int64_t> days) { return {Kind::runScan, false, days, 0, {}}; }
  static HelperRecommendation updates(std::int64_t count) { return {Kind::updates, false, {}, count, {}}; }
  static HelperRecommendation grantAccess(AccessGuidance guidance = {}) {
    return {Kind::grantAccess, false, {}, 0, std::move(guidance)};
  }
  static HelperRecommendation installCorvane() { return {Kind::installCorvane, false, {}, 0, {}}; }
  static HelperRecommendation freeUpSpace() { return {Kind::freeUpSpace, false, {}, 0, {}}; }

  friend bool operator==(const HelperRecommendation&, const HelperRecommendation&) = default;
};

struct HelperScanLine {
  enum class Kind { result, none, scanning };

  Kind kind = Kind::none;
  std::int64_t reclaimableBytes = 0;  // result
  std::optional<Date> date;           // result

  static HelperScanLine none() { return {}; }
  static HelperScanLine scanning() { return {Kind::scanning, 0, {}}; }
  static HelperScanLine result(std::int64_t bytes, std::optional<Date> date) {
    return {Kind::result, bytes, date};
  }

  friend bool operator==(const HelperScanLine&, const HelperScanLine&) = default;
};

struct HelperMenuInput {
  bool hasDiskAccess = false;
  // Read while access is missing; the default (settings to open) otherwise.
  AccessGuidance accessGuidance;
  bool isCorvaneInstalled = true;
  bool isCorvaneRunning = false;  // the helper's own check
  HelperDiskMetrics disk;
  std::optional<CorvaneSummaryPayload> summary;
  HelperMemoryState memory;
  Date now;

  // Pressure other than normal that has lasted at least 30 seconds.
  bool isMemoryElevated() const;
  // Whole days since the last scan (never negative); none: never scanned.
  std::optional<std::int64_t> daysSinceLastScan() const;
  std::vector<HelperRecommendation> recommendations() const;
  HelperScanLine scanLine() const;

  // One of the eleven named snapshots ("ok", "noAccess", "notInstalled",
  // "lowDisk", "stale", "updates", "never", "scanning", "multi", "memory",
  // "memoryDisk"), taken at now; none for any other name.
  static std::optional<HelperMenuInput> previewInput(std::string_view name, Date now);

  friend bool operator==(const HelperMenuInput&, const HelperMenuInput&) = default;
};

inline constexpr double kMemoryElevatedAfterSeconds = 30.0;

// Used above 90 % of a non-empty volume; exactly 90 % is not low.
bool isLowOnDisk(const HelperDiskMetrics& disk);
// used / total clamped to 0...1; 0 for an empty volume.
double usedFraction(const HelperDiskMetrics& disk);

// The status item asks for attention when the list holds freeMemory,
// grantAccess, installCorvane or freeUpSpace (runScan and updates do not).
bool needsAttention(const std::vector<HelperRecommendation>& recommendations);

}  // namespace corvane::menubar
