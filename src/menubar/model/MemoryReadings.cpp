/*
 * Reduces the kernel's memory figures to one of three pressure levels and a swap count. The reader
 * prefers the stall averages and turns to the memory figures when there are none.
 */
#include "menubar/model/MemoryReadings.h"

#include <algorithm>

namespace corvane::menubar {

HelperMemoryPressure levelFromStall(const PressureStall& stall) {
  // Critical goes first, or a some average of 45 would stop at warning. Some 12 with full 3 is a
  // warning.
  if (stall.fullAvg10 >= kStallCriticalFullPercent || stall.someAvg10 >= kStallCriticalSomePercent)
    return HelperMemoryPressure::critical;
  if (stall.someAvg10 >= kStallWarningSomePercent) return HelperMemoryPressure::warning;
  return HelperMemoryPressure::normal;
}

HelperMemoryPressure levelFromMemInfo(const MemInfo& info) {
  // Rules out a zero total before the division. 480 available of 8000 is 6 %, a warning.
  if (!info.memTotal || !info.memAvailable || *info.memTotal <= 0)
    return HelperMemoryPressure::normal;
  const double percent =
      static_cast<double>(*info.memAvailable) / static_cast<double>(*info.memTotal) * 100.0;
  if (percent < kAvailableCriticalPercent) return HelperMemoryPressure::critical;
  if (percent < kAvailableWarningPercent) return HelperMemoryPressure::warning;
  return HelperMemoryPressure::normal;
}

std::int64_t swapUsedBytes(const MemInfo& info) {
  if (!info.swapTotal || !info.swapFree) return 0;
  // Never negative, even if free exceeds total.
  return std::max<std::int64_t>(0, *info.swapTotal - *info.swapFree);
}

HelperMemoryPressure ProcMemoryReader::pressureLevel() const {
  if (const auto stall = kernel_.pressureStall()) return levelFromStall(*stall);
  if (const auto info = kernel_.memInfo()) return levelFromMemInfo(*info);
  return HelperMemoryPressure::normal;
}

std::int64_t ProcMemoryReader::swapUsedBytes() const {
  const auto info = kernel_.memInfo();
  return info ? menubar::swapUsedBytes(*info) : 0;
}

}  // namespace corvane::menubar
