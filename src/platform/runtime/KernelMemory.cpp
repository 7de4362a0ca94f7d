/*
 * Reads two kernel text files and turns them into numbers. Each text is cut into lines and each
 * line into fields by two helpers that shorten the view they are given, so nothing is copied while
 * parsing. A line that does not parse costs its own figure, not the other lines.
 */
#include "platform/runtime/KernelMemory.h"

#include <charconv>
#include <limits>

#include "platform/fs/RegularFile.h"

namespace corvane::platform {

namespace {

// Cuts the first line off rest, without its newline. When no newline is left, end is npos: the
// whole remainder is the line and rest becomes empty, which ends the callers' loops.
std::string_view nextLine(std::string_view& rest) {
  const auto end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return line;
}

// Cuts the next field off line, skipping the spaces and tabs before it. An empty result means the
// line is used up.
std::string_view nextField(std::string_view& line) {
  const auto start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  const auto end = line.find_first_of(" \t");
  const std::string_view field = line.substr(0, end);
  line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  return field;
}

// For "some avg10=1.25 avg60=0.50" the first call drops "some" and the loop gives 1.25 from the
// next field.
std::optional<double> avg10Of(std::string_view line) {
  nextField(line);  // "some" / "full"
  for (auto field = nextField(line); !field.empty(); field = nextField(line)) {
    if (!field.starts_with("avg10=")) continue;
    field.remove_prefix(6);
    double value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    // The number must fill the field: "1.25x" stops the parse early and gives none.
    if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PressureStall> parsePressureStall(std::string_view text) {
  std::optional<double> some;
  std::optional<double> full;
  while (!text.empty()) {
    const std::string_view line = nextLine(text);
    if (line.starts_with("some ")) some = avg10Of(line);
    if (line.starts_with("full ")) full = avg10Of(line);
  }
  if (!some) return std::nullopt;
  // A malformed "full" line counts as 0, just like an absent one.
  return PressureStall{*some, full.value_or(0)};
}

MemInfo parseMemInfo(std::string_view text) {
  MemInfo info;
  while (!text.empty()) {
    std::string_view line = nextLine(text);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    std::optional<std::int64_t>* field = name == "MemTotal"       ? &info.memTotal
                                         : name == "MemAvailable" ? &info.memAvailable
                                         : name == "SwapTotal"    ? &info.swapTotal
                                         : name == "SwapFree"     ? &info.swapFree
                                                                  : nullptr;
    if (field == nullptr) continue;
    line.remove_prefix(colon + 1);
    const std::string_view number = nextField(line);
    const std::string_view unit = nextField(line);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // An empty number, trailing characters, a value beyond 64 bits or a negative one skips the
    // line before the field is touched.
    if (error != std::errc() || end != number.data() + number.size() || value < 0) continue;
    std::int64_t scale = 1;
    // A kB here is 1024 bytes, so "2048 kB" gives 2097152. A number without a unit is taken as
    // bytes.
    if (unit == "kB") scale = 1024;
    else if (!unit.empty()) continue;
    // Checked before multiplying, because signed overflow is undefined; with a scale of 1024 the
    // largest value let through is 9007199254740991.
    if (value > std::numeric_limits<std::int64_t>::max() / scale) continue;
    *field = value * scale;
  }
  return info;
}

namespace {

constexpr std::size_t kMaxKernelFileBytes = 64 * 1024;

}  // namespace

std::optional<PressureStall> KernelMemory::pressureStall() const {
  // EOPNOTSUPP when the kernel has the file compiled in but switched off.
  const auto text = readKernelFile(procRoot_ + "/pressure/memory", kMaxKernelFileBytes);
  return text ? parsePressureStall(*text) : std::nullopt;
}

std::optional<MemInfo> KernelMemory::memInfo() const {
  const auto text = readKernelFile(procRoot_ + "/meminfo", kMaxKernelFileBytes);
  if (!text) return std::nullopt;
  return parseMemInfo(*text);
}

}  // namespace corvane::platform
