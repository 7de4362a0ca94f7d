/*
 * Splits a version text at its dots and turns each part into a number, giving up at the first bad
 * part.
 */
#include "common/VersionComponents.h"

#include <charconv>

namespace corvane::common {

std::optional<std::vector<std::int64_t>> parseVersionComponents(std::string_view text) {
  if (text.size() > 32) return std::nullopt;
  std::vector<std::int64_t> parts;
  for (;;) {
    const auto dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    // Refuses the empty text, "1..2" and "1." alike.
    if (part.empty()) return std::nullopt;
    // Checked first because from_chars would accept a minus sign.
    for (const char c : part)
      if (c < '0' || c > '9') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    parts.push_back(value);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  while (parts.size() > 1 && parts.back() == 0) parts.pop_back();
  // "1.2.0" ends as {1, 2}, and "0.0" as {0}.
  return parts;
}

}  // namespace corvane::common
