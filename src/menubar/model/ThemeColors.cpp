/*
 * Converts colours between hex text and bytes, loads the named light and dark pairs from JSON, and
 * compares colours by luminance. ColorTable::parse sends each value through parseHexColor and
 * gives up on the first bad entry, so a returned table has both values for each required name.
 * schemeForBackground then looks up the two text colours and keeps the one with the higher
 * contrast.
 */
#include "menubar/model/ThemeColors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace corvane::menubar {

std::optional<Rgb> parseHexColor(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::array<int, 6> n{};
  for (std::size_t i = 0; i < 6; ++i) {
    n[i] = nibble(text[i + 1]);
    if (n[i] < 0) return std::nullopt;
  }
  // Each pair of digits makes one byte: "1A" gives 1 * 16 + 10 = 26.
  return Rgb{static_cast<std::uint8_t>(n[0] * 16 + n[1]), static_cast<std::uint8_t>(n[2] * 16 + n[3]),
             static_cast<std::uint8_t>(n[4] * 16 + n[5])};
}

std::string hexColor(Rgb color) {
  // Seven characters and the terminating null fill the buffer exactly.
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", color.r, color.g, color.b);
  return buffer;
}

namespace {

double relativeLuminance(Rgb c) {
  auto channel = [](std::uint8_t v) {
    const double s = v / 255.0;
    // Undoes the sRGB encoding, which is linear near black and a power curve above; the weights
    // below apply only to linear light.
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

}  // namespace

double contrastRatio(Rgb a, Rgb b) {
  const double la = relativeLuminance(a);
  const double lb = relativeLuminance(b);
  const double lighter = std::max(la, lb);
  const double darker = std::min(la, lb);
  // The 0.05 keeps the divisor above zero: white on black gives 1.05 / 0.05 = 21, equal colours
  // give 1.
  return (lighter + 0.05) / (darker + 0.05);
}

std::optional<ColorTable> ColorTable::parse(std::string_view json) {
  // With exceptions off, malformed text yields a discarded value, which the object check rejects.
  const auto document = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::nullopt;
  ColorTable table;
  for (const auto name : kColorNames) {
    const auto it = document.find(std::string(name));
    if (it == document.end() || !it->is_object()) return std::nullopt;
    const auto light = it->find("light");
    const auto dark = it->find("dark");
    if (light == it->end() || dark == it->end() || !light->is_string() || !dark->is_string())
      return std::nullopt;
    const auto lightColor = parseHexColor(light->get<std::string>());
    const auto darkColor = parseHexColor(dark->get<std::string>());
    if (!lightColor || !darkColor) return std::nullopt;
    table.colors_.emplace(std::string(name), Pair{*lightColor, *darkColor});
  }
  return table;
}

Rgb ColorTable::color(std::string_view name, ColorScheme scheme) const {
  const auto it = colors_.find(name);
  // An unknown name gives black, the default Rgb.
  if (it == colors_.end()) return {};
  return scheme == ColorScheme::dark ? it->second.dark : it->second.light;
}

ColorScheme schemeForBackground(const ColorTable& colors, Rgb background) {
  const double onLight = contrastRatio(colors.color("TextPrimary", ColorScheme::light), background);
  const double onDark = contrastRatio(colors.color("TextPrimary", ColorScheme::dark), background);
  // A tie goes to light.
  return onDark > onLight ? ColorScheme::dark : ColorScheme::light;
}

}  // namespace corvane::menubar
