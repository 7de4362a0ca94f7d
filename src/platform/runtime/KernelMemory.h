// The kernel's memory figures: the pressure-stall averages of
// <procRoot>/pressure/memory and the fields of <procRoot>/meminfo that the
// tray uses. Both files are outside input: read capped, parsed strictly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

// The 10-second averages of the pressure file, in percent of wall time.
struct PressureStall {
  double someAvg10 = 0;  // at least one task stalled on memory
  double fullAvg10 = 0;  // every non-idle task stalled at once
};
// None unless a well-formed "some" line is there ("full" counts 0 when absent).
std::optional<PressureStall> parsePressureStall(std::string_view text);

// The meminfo figures we use, in bytes; a malformed line leaves its field out.
struct MemInfo {
  std::optional<std::int64_t> memTotal;
  std::optional<std::int64_t> memAvailable;
  std::optional<std::int64_t> swapTotal;
  std::optional<std::int64_t> swapFree;
};
MemInfo parseMemInfo(std::string_view text);

// Reads the two files below procRoot ("/proc" in production, a fixture
// folder in tests), at most 64 KiB each.
class KernelMemory {
 public:
  explicit KernelMemory(std::string procRoot = "/proc") : procRoot_(std::move(procRoot)) {}

  // None when the file is missing or unreadable (it exists only with
  // pressure-stall information enabled) or does not parse.
  std::optional<PressureStall> pressureStall() const;
  // None when the file cannot be read.
  std::optional<MemInfo> memInfo() const;

 private:
  std::string procRoot_;
};

}  // namespace corvane::platform
