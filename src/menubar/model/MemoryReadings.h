// Memory pressure and swap as the status model reads them: the kernel's
// pressure-stall figures (/proc/pressure/memory), falling back to
// /proc/meminfo, and swap in use from /proc/meminfo.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "menubar/model/MenuInput.h"

namespace corvane::menubar {

// The 10-second averages of /proc/pressure/memory, in percent of wall time.
struct PressureStall {
  double someAvg10 = 0;  // at least one task stalled on memory
  double fullAvg10 = 0;  // every non-idle task stalled at once
};
std::optional<PressureStall> parsePressureStall(std::string_view text);

// Thresholds of the pressure-stall reading:
//   critical: full avg10 >= 10 %, or some avg10 >= 40 %;
//   warning:  some avg10 >= 10 %;
//   normal:   otherwise.
inline constexpr double kStallWarningSomePercent = 10.0;
inline constexpr double kStallCriticalSomePercent = 40.0;
inline constexpr double kStallCriticalFullPercent = 10.0;
HelperMemoryPressure levelFromStall(const PressureStall& stall);

// The /proc/meminfo figures we use, in bytes.
struct MemInfo {
  std::optional<std::int64_t> memTotal;
  std::optional<std::int64_t> memAvailable;
  std::optional<std::int64_t> swapTotal;
  std::optional<std::int64_t> swapFree;
};
MemInfo parseMemInfo(std::string_view text);

// Thresholds of the fallback, by the share of memory still available:
//   critical below 5 %, warning below 10 %, normal otherwise (and when
//   the figures are missing).
inline constexpr double kAvailableCriticalPercent = 5.0;
inline constexpr double kAvailableWarningPercent = 10.0;
HelperMemoryPressure levelFromMemInfo(const MemInfo& info);

// Swap in use (SwapTotal - SwapFree); 0 when either is missing.
std::int64_t swapUsedBytes(const MemInfo& info);

class MemoryReader {
 public:
  virtual ~MemoryReader() = default;
  virtual HelperMemoryPressure pressureLevel() const = 0;
  virtual std::int64_t swapUsedBytes() const = 0;
};

// Reads <procRoot>/pressure/memory and <procRoot>/meminfo; procRoot is
// "/proc" in production and a fixture folder in tests. A reading that fails
// gives normal pressure and 0 bytes of swap.
class ProcMemoryReader final : public MemoryReader {
 public:
  explicit ProcMemoryReader(std::string procRoot = "/proc") : procRoot_(std::move(procRoot)) {}
  HelperMemoryPressure pressureLevel() const override;
  std::int64_t swapUsedBytes() const override;

 private:
  std::string procRoot_;
};

// Reads a small kernel file to its end (at most 64 KiB); none on failure.
std::optional<std::string> readProcFile(const std::string& path);

}  // namespace corvane::menubar
