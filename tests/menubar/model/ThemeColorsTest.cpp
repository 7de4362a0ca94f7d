#include "menubar/model/ThemeColors.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace corvane::menubar {
namespace {

std::string readResource(const std::string& name) {
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/resources/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ThemeColors, TheResourceHoldsAllNineColours) {
  const auto table = ColorTable::parse(readResource("colors.json"));
  ASSERT_TRUE(table);
}

// Accent colours are both text on the secondary background and fills under
// white text; both must stay readable (WCAG 3:1 for bold and UI text) in
// either scheme. Body text needs 4.5:1.
TEST(ThemeColors, EveryValueIsReadableInItsRoles) {
  const auto table = ColorTable::parse(readResource("colors.json"));
  ASSERT_TRUE(table);
  const Rgb white{255, 255, 255};
  for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
    const Rgb secondary = table->color("SecondaryBackground", scheme);
    const Rgb background = table->color("Background", scheme);
    for (const char* accent : {"AppPrimary", "Warning", "Danger", "Success"}) {
      const Rgb c = table->color(accent, scheme);
      EXPECT_GE(contrastRatio(c, secondary), 3.0) << accent;
      EXPECT_GE(contrastRatio(white, c), 3.0) << accent;
    }
    EXPECT_GE(contrastRatio(table->color("TextPrimary", scheme), secondary), 7.0);
    EXPECT_GE(contrastRatio(table->color("TextSecondary", scheme), secondary), 4.5);
    EXPECT_GE(contrastRatio(table->color("TextSecondary", scheme), background), 4.5);
  }
}

// The status icon's glyph takes the scheme that stands out on the tray's
// own background, whatever the desktop's light/dark reading says.
TEST(ThemeColors, TheSchemeForATrayBackgroundIsTheOneThatStandsOut) {
  const auto table = ColorTable::parse(readResource("colors.json"));
  ASSERT_TRUE(table);
  const struct {
    Rgb background;
    ColorScheme expected;
  } cases[] = {
      {{0x2B, 0x2B, 0x2B}, ColorScheme::dark},   // a dark grey bar
      {{0x00, 0x00, 0x00}, ColorScheme::dark},
      {{0x1E, 0x3A, 0x8A}, ColorScheme::dark},   // deep blue
      {{0xEE, 0xEE, 0xEE}, ColorScheme::light},  // a light grey bar
      {{0xFF, 0xFF, 0xFF}, ColorScheme::light},
      {{0xF5, 0xC2, 0x11}, ColorScheme::light},  // bright yellow
      {{0x80, 0x80, 0x80}, ColorScheme::light},  // mid grey: dark text reads better
  };
  for (const auto& c : cases) {
    EXPECT_EQ(schemeForBackground(*table, c.background), c.expected) << hexColor(c.background);
    const Rgb glyph = table->color("TextPrimary", schemeForBackground(*table, c.background));
    EXPECT_GE(contrastRatio(glyph, c.background), 4.5) << hexColor(c.background);
  }
}

TEST(ThemeColors, ParsingIsStrict) {
  EXPECT_EQ(parseHexColor("#2563eb"), (Rgb{0x25, 0x63, 0xEB}));
  for (const char* bad : {"", "#12345", "2563EB0", "#12345G", "#1234567"})
    EXPECT_FALSE(parseHexColor(bad)) << bad;
  EXPECT_EQ(hexColor({1, 2, 255}), "#0102FF");
  EXPECT_FALSE(ColorTable::parse(R"({"AppPrimary":{"light":"#000000","dark":"#FFFFFF"}})"));
  EXPECT_NEAR(contrastRatio({0, 0, 0}, {255, 255, 255}), 21.0, 1e-9);
}

}  // namespace
}  // namespace corvane::menubar
