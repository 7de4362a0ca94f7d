// Memory pressure and swap as the status model reads them: the kernel's
// pressure-stall figures, falling back to the share of memory available,
// and swap in use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "menubar/model/MenuInput.h"
#include "platform/runtime/KernelMemory.h"

namespace corvane::menubar {

using platform::MemInfo;
using platform::PressureStall;

// Thresholds of the pressure-stall reading:
//   critical: full avg10 >= 10 %, or some avg10 >= 40 %;
//   warning:  some avg10 >= 10 %;
//   normal:   otherwise.
inline constexpr double kStallWarningSomePercent = 10.0;
inline constexpr double kStallCriticalSomePercent = 40.0;
inline constexpr double kStallCriticalFullPercent = 10.0;
HelperMemoryPressure levelFromStall(const PressureStall& stall);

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

// Reads the kernel's figures (below a fixture folder in tests). A reading
// that fails gives normal pressure and 0 bytes of swap.
class ProcMemoryReader final : public MemoryReader {
 public:
  ProcMemoryReader() = default;
  explicit ProcMemoryReader(std::string procRoot) : kernel_(std::move(procRoot)) {}
  HelperMemoryPressure pressureLevel() const override;
  std::int64_t swapUsedBytes() const override;

 private:
  platform::KernelMemory kernel_;
};

}  // namespace corvane::menubar
