// The nine named colours, each with a light and a dark value, read from the
// colour resource file; and the contrast measure their values are held to.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "menubar/model/Appearance.h"

namespace corvane::menubar {

inline constexpr std::array<std::string_view, 9> kColorNames{
    "AppPrimary", "Background", "SecondaryBackground", "Surface", "TextPrimary",
    "TextSecondary", "Danger", "Success", "Warning"};

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// "#RRGGBB"; none for anything else.
std::optional<Rgb> parseHexColor(std::string_view text);
std::string hexColor(Rgb color);

// WCAG 2 contrast ratio between two colours, 1 to 21.
double contrastRatio(Rgb a, Rgb b);

class ColorTable {
 public:
  struct Pair {
    Rgb light;
    Rgb dark;
  };
  // A JSON object {"Name": {"light": "#RRGGBB", "dark": "#RRGGBB"}} holding
  // every one of the nine names; none otherwise.
  static std::optional<ColorTable> parse(std::string_view json);

  Rgb color(std::string_view name, ColorScheme scheme) const;

 private:
  std::map<std::string, Pair, std::less<>> colors_;
};

// The scheme whose "TextPrimary" stands out more on the background: how the
// status icon is drawn on a tray that has colours of its own.
ColorScheme schemeForBackground(const ColorTable& colors, Rgb background);

}  // namespace corvane::menubar
