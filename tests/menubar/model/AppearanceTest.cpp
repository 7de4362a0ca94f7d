/*
 * Checks how the light or dark look is chosen: a stored light or dark wins, and anything else
 * follows the system. The value mappings are called directly, while the controller runs between a
 * fake theme source and a fake target that counts what reaches it. A test plays a system switch by
 * setting dark and then calling changed, in that order. The controller must have registered first,
 * since calling an empty std::function throws.
 */
#include "menubar/model/Appearance.h"
#include "menubar/model/ReduceMotion.h"

#include <gtest/gtest.h>

namespace corvane::menubar {
namespace {

class FakeTheme final : public SystemThemeSource {
 public:
  bool readSystemIsDark() override { return dark; }
  void observe(std::function<void()> onChange) override {
    // Only the latest callback is kept, so the count is what reveals a second registration.
    ++registrations;
    changed = std::move(onChange);
  }
  bool dark = false;
  int registrations = 0;
  std::function<void()> changed;
};

class FakeTarget final : public AppearanceTarget {
 public:
  bool applicationExists() const override { return exists; }
  void setApplicationAppearance(std::optional<ColorScheme> scheme) override {
    ++applied;
    appearance = scheme;
  }
  void restyleWindows() override { ++restyled; }
  bool exists = true;
  int applied = 0;
  int restyled = 0;
  // Empty both before the first call and when told to follow the system; applied tells the two
  // apart.
  std::optional<ColorScheme> appearance;
};

TEST(AppearancePreference, OnlyExactTextsCount) {
  struct Row {
    std::optional<std::string> stored;
    AppearancePreference expected;
  };
  // The match is case-sensitive and untrimmed, so "Dark" and " dark" fall back to system just like
  // an absent value.
  const Row rows[] = {
      {std::nullopt, AppearancePreference::system}, {"system", AppearancePreference::system},
      {"light", AppearancePreference::light},       {"dark", AppearancePreference::dark},
      {"Dark", AppearancePreference::system},       {"", AppearancePreference::system},
      {" dark", AppearancePreference::system},
  };
  for (const auto& row : rows) {
    InMemoryDefaults defaults;
    if (row.stored) defaults.setText(defaults_keys::appearancePreference, *row.stored);
    EXPECT_EQ(loadStoredPreference(defaults), row.expected) << row.stored.value_or("<none>");
  }
  // A flag under this key is not a text, so it is ignored rather than converted.
  InMemoryDefaults wrongType;
  wrongType.setFlag(defaults_keys::appearancePreference, true);
  EXPECT_EQ(loadStoredPreference(wrongType), AppearancePreference::system);
}

TEST(ReduceMotion, PortalAndGSettingsValues) {
  EXPECT_EQ(reduceMotionFromPortal(1), true);
  EXPECT_EQ(reduceMotionFromPortal(0), false);
  EXPECT_EQ(reduceMotionFromPortal(2), std::nullopt);  // unknown: GSettings decides
  // This source says whether animations are enabled, so the answer is inverted. It returns a plain
  // bool, whereas the portal may have no answer.
  EXPECT_TRUE(reduceMotionFromAnimationsEnabled(false));
  EXPECT_FALSE(reduceMotionFromAnimationsEnabled(true));
}

TEST(SystemTheme, PortalAndGSettingsValues) {
  EXPECT_EQ(isDarkFromPortalColorScheme(1), true);
  EXPECT_EQ(isDarkFromPortalColorScheme(2), false);
  // No preference and unknown numbers give no answer, which is kept distinct from light.
  EXPECT_EQ(isDarkFromPortalColorScheme(0), std::nullopt);
  EXPECT_EQ(isDarkFromPortalColorScheme(7), std::nullopt);
  // An explicit colour scheme beats the theme name, so "prefer-light" wins over "Adwaita-dark".
  // With "default" or no scheme the name decides, and "Breeze-Dark" shows that case does not
  // matter there.
  EXPECT_EQ(isDarkFromGSettings("prefer-dark", std::nullopt), true);
  EXPECT_EQ(isDarkFromGSettings("prefer-light", "Adwaita-dark"), false);
  EXPECT_EQ(isDarkFromGSettings("default", "Adwaita-dark"), true);
  EXPECT_EQ(isDarkFromGSettings("default", "Adwaita"), false);
  EXPECT_EQ(isDarkFromGSettings(std::nullopt, "Breeze-Dark"), true);
  EXPECT_EQ(isDarkFromGSettings(std::nullopt, std::nullopt), std::nullopt);
}

TEST(AppearanceController, ReadsOnceAndPicksTheColourScheme) {
  InMemoryDefaults defaults;
  FakeTheme theme;
  FakeTarget target;
  theme.dark = true;
  AppearanceController system(defaults, theme, target);
  EXPECT_EQ(system.preference(), AppearancePreference::system);
  EXPECT_EQ(system.colorScheme(), ColorScheme::dark);

  defaults.setText(defaults_keys::appearancePreference, "light");
  AppearanceController light(defaults, theme, target);
  EXPECT_EQ(light.colorScheme(), ColorScheme::light);
  defaults.setText(defaults_keys::appearancePreference, "dark");
  // The controller keeps what it read when it was made; only a new one sees the changed store.
  EXPECT_EQ(light.preference(), AppearancePreference::light);  // read once
}

TEST(AppearanceController, ObservesOnceAndAppliesOnlyForSystem) {
  InMemoryDefaults defaults;
  FakeTheme theme;
  FakeTarget target;
  AppearanceController controller(defaults, theme, target);
  int changes = 0;
  controller.setOnChange([&] { ++changes; });
  controller.startObservingSystemTheme();
  controller.startObservingSystemTheme();
  controller.apply();
  // apply() also starts observing, so three calls could have registered three times.
  EXPECT_EQ(theme.registrations, 1);
  EXPECT_EQ(target.applied, 1);
  EXPECT_EQ(target.appearance, std::nullopt);  // system: follow the system

  // The callback carries no value: the controller reads the theme again and compares it with what
  // it remembers.
  theme.changed();  // nothing changed: nothing published or applied
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(target.applied, 1);

  theme.dark = true;
  theme.changed();
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(controller.systemIsDark());
  // The appearance stays empty under system, yet it is applied again and the windows are restyled
  // along with it, once per application.
  EXPECT_EQ(target.applied, 2);
  EXPECT_EQ(target.restyled, 2);
  EXPECT_EQ(controller.colorScheme(), ColorScheme::dark);
}

TEST(AppearanceController, AFixedLookIgnoresSystemSwitches) {
  InMemoryDefaults defaults;
  defaults.setText(defaults_keys::appearancePreference, "light");
  FakeTheme theme;
  FakeTarget target;
  AppearanceController controller(defaults, theme, target);
  controller.apply();
  EXPECT_EQ(target.appearance, ColorScheme::light);
  theme.dark = true;
  // Nothing here starts observing explicitly; the first apply() registered the callback.
  theme.changed();
  EXPECT_TRUE(controller.systemIsDark());
  // The switch is remembered but not applied, so the count stays at the one from apply().
  EXPECT_EQ(target.applied, 1);
  EXPECT_EQ(controller.colorScheme(), ColorScheme::light);
  // An explicit argument affects this application alone.
  controller.apply(AppearancePreference::dark);
  EXPECT_EQ(target.appearance, ColorScheme::dark);
  EXPECT_EQ(controller.preference(), AppearancePreference::light);  // apply never changes it
}

TEST(AppearanceController, ApplyWaitsForTheApplication) {
  InMemoryDefaults defaults;
  FakeTheme theme;
  FakeTarget target;
  // Without an application, apply() gives up before registering as well as before applying, so
  // neither counter moves.
  target.exists = false;
  AppearanceController controller(defaults, theme, target);
  controller.apply();
  EXPECT_EQ(target.applied, 0);
  EXPECT_EQ(theme.registrations, 0);
}

}  // namespace
}  // namespace corvane::menubar
