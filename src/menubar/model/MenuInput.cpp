/*
 * Derives what the menu shows from one snapshot of disk, memory, access and scan values. The rules
 * read only their arguments and the snapshot's fields, with the stored now as their clock, so
 * equal snapshots give equal answers. recommendations() builds on the low-disk, elevated-memory
 * and days-since-scan rules, and the order in which it appends is the order of the cards.
 * previewInput() fills sample snapshots for the same rules.
 */
#include "menubar/model/MenuInput.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::menubar {

std::optional<HelperMemoryPressure> memoryPressureFromRaw(int raw) {
  switch (raw) {
    case 1: return HelperMemoryPressure::normal;
    case 2: return HelperMemoryPressure::warning;
    case 4: return HelperMemoryPressure::critical;
    default: return std::nullopt;
  }
}

bool isLowOnDisk(const HelperDiskMetrics& disk) {
  if (disk.total < 1) return false;
  // Both sides are cast before dividing, since integer division would drop the fraction. 467 of
  // 494 billion bytes is about 94.5 % and low; 352 of 494 billion is about 71.3 % and not.
  return static_cast<double>(disk.used) / static_cast<double>(disk.total) * 100.0 > 90.0;
}

double usedFraction(const HelperDiskMetrics& disk) {
  if (disk.total < 1) return 0.0;
  return std::clamp(static_cast<double>(disk.used) / static_cast<double>(disk.total), 0.0, 1.0);
}

bool needsAttention(const std::vector<HelperRecommendation>& recommendations) {
  using Kind = HelperRecommendation::Kind;
  return std::any_of(recommendations.begin(), recommendations.end(), [](const auto& r) {
    return r.kind == Kind::freeMemory || r.kind == Kind::grantAccess ||
           r.kind == Kind::installCorvane || r.kind == Kind::freeUpSpace;
  });
}

bool HelperMenuInput::isMemoryElevated() const {
  // Without a start time the pressure counts as not elevated, whatever its level.
  if (memory.pressure == HelperMemoryPressure::normal || !memory.elevatedSince) return false;
  return (now - *memory.elevatedSince).count() >= kMemoryElevatedAfterSeconds;
}

std::optional<std::int64_t> HelperMenuInput::daysSinceLastScan() const {
  if (!summary || !summary->lastScanAt) return std::nullopt;
  const double elapsed = (now - dateFromSecondsSince1970(*summary->lastScanAt)).count();
  // The added millisecond lets an elapsed time that rounding left just short of a whole day count
  // as that day.
  const double days = (elapsed + 0.001) / 86400.0;
  // A day count that is not finite or beyond 64 bits is far in the past or
  // future; treat it as "long ago" or "not yet".
  if (std::isnan(days)) return std::int64_t{0};
  // As a double this literal is 2^63, one past the largest 64-bit value, so from here on the cast
  // below would be undefined.
  if (days >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  // A scan dated after now gives a negative count, which becomes 0; 6.9 days is cut to 6.
  const auto whole = static_cast<std::int64_t>(std::max(std::trunc(days), 0.0));
  return whole;
}

std::vector<HelperRecommendation> HelperMenuInput::recommendations() const {
  std::vector<HelperRecommendation> list;
  const bool lowDisk = isLowOnDisk(disk);
  const bool elevated = isMemoryElevated();
  // The flag tells this card that the disk is low too; the separate freeUpSpace card is left out
  // below while memory is elevated.
  if (elevated) list.push_back(HelperRecommendation::freeMemory(lowDisk));
  if (!isCorvaneInstalled) {
    list.push_back(HelperRecommendation::installCorvane());
    return list;
  }
  if (!hasDiskAccess) list.push_back(HelperRecommendation::grantAccess(accessGuidance));
  if (lowDisk && !elevated) list.push_back(HelperRecommendation::freeUpSpace());
  // A scan in progress ends the list here, with neither a scan card nor an updates card.
  if (isCorvaneRunning && summary && summary->isScanning) return list;
  // A low disk suppresses the scan card even when the last scan is nine days old; updates are
  // still added.
  if (!lowDisk) {
    const auto days = daysSinceLastScan();
    if (!days)
      list.push_back(HelperRecommendation::runScan(std::nullopt));
    else if (*days >= 7)
      list.push_back(HelperRecommendation::runScan(days));
  }
  if (summary && summary->updatesCount > 0)
    list.push_back(HelperRecommendation::updates(summary->updatesCount));
  return list;
}

HelperScanLine HelperMenuInput::scanLine() const {
  if (!isCorvaneInstalled || !summary) return HelperScanLine::none();
  // The summary's scanning flag counts only while the application runs; otherwise the line falls
  // back to the stored result.
  if (isCorvaneRunning && summary->isScanning) return HelperScanLine::scanning();
  if (!summary->lastScanAt) {
    // With no scan date, one issue or one reclaimable byte is enough for an undated result.
    if (summary->issuesCount < 1 && summary->reclaimableBytes < 1) return HelperScanLine::none();
    return HelperScanLine::result(summary->reclaimableBytes, std::nullopt);
  }
  return HelperScanLine::result(summary->reclaimableBytes,
                                dateFromSecondsSince1970(*summary->lastScanAt));
}

std::optional<HelperMenuInput> HelperMenuInput::previewInput(std::string_view name, Date now) {
  constexpr std::int64_t kTotal = 494'000'000'000;
  const double nowSeconds = secondsSince1970(now);
  const CorvaneSummaryPayload standard{12, 3'500'000'000, 0, nowSeconds - 8'640, false, true,
                                       nowSeconds};
  auto disk = [](std::int64_t used) {
    return HelperDiskMetrics{kTotal, used, kTotal - used, 0};
  };
  // The branches below change only what differs from this base; "ok" keeps it as it is.
  HelperMenuInput input;
  input.hasDiskAccess = true;
  input.isCorvaneInstalled = true;
  input.isCorvaneRunning = true;
  input.disk = disk(352'000'000'000);
  input.summary = standard;
  input.now = now;

  // 777,600 / 86,400 = 9 days, past the seven-day limit of the scan card.
  const double nineDaysAgo = nowSeconds - 777'600;
  if (name == "ok") {
  } else if (name == "noAccess") {
    input.hasDiskAccess = false;
  } else if (name == "notInstalled") {
    input.isCorvaneInstalled = false;
    input.summary.reset();
  } else if (name == "lowDisk") {
    input.disk = disk(467'000'000'000);
  } else if (name == "stale") {
    input.summary->lastScanAt = nineDaysAgo;
  } else if (name == "updates") {
    input.summary->updatesCount = 11;
  } else if (name == "never") {
    input.summary.reset();
  } else if (name == "scanning") {
    input.summary->isScanning = true;
  } else if (name == "multi") {
    input.hasDiskAccess = false;
    input.disk = disk(467'000'000'000);
    input.summary->updatesCount = 11;
    input.summary->lastScanAt = nineDaysAgo;
  } else if (name == "memory") {
    // 120 seconds is past the 30-second limit, so isMemoryElevated() holds at once.
    input.memory = {HelperMemoryPressure::warning, 2'400'000'000, now - Seconds(120)};
  } else if (name == "memoryDisk") {
    input.disk = disk(485'000'000'000);
    input.memory = {HelperMemoryPressure::critical, 7'800'000'000, now - Seconds(120)};
  } else {
    return std::nullopt;
  }
  return input;
}

}  // namespace corvane::menubar
