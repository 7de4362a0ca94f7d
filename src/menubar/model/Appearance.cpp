/*
 * Works out light or dark from a stored preference and the system's theme. The free functions turn
 * stored text, a portal number or GSettings strings into typed answers, empty where the input
 * decides nothing. The controller reads preference and theme at construction; apply hands a scheme
 * to the target and starts observing the theme, and a later theme change leads back into apply
 * while the preference follows the system.
 */
#include "menubar/model/Appearance.h"

namespace corvane::menubar {

std::optional<AppearancePreference> appearancePreferenceFromText(std::string_view text) {
  if (text == "system") return AppearancePreference::system;
  if (text == "light") return AppearancePreference::light;
  if (text == "dark") return AppearancePreference::dark;
  return std::nullopt;
}

std::string_view appearancePreferenceText(AppearancePreference preference) {
  switch (preference) {
    case AppearancePreference::light: return "light";
    case AppearancePreference::dark: return "dark";
    case AppearancePreference::system: break;
  }
  return "system";
}

AppearancePreference loadStoredPreference(const HelperDefaults& defaults) {
  const auto text = defaults.text(defaults_keys::appearancePreference);
  if (!text) return AppearancePreference::system;
  return appearancePreferenceFromText(*text).value_or(AppearancePreference::system);
}

std::optional<bool> isDarkFromPortalColorScheme(std::uint32_t value) {
  if (value == 1) return true;
  if (value == 2) return false;
  return std::nullopt;
}

// An explicit preference wins, then a dark theme name, then "default". So "default" with
// "Adwaita-dark" is dark, "default" with "Adwaita" is light, and "Adwaita" alone leaves the answer
// open.
std::optional<bool> isDarkFromGSettings(std::optional<std::string_view> colorScheme,
                                        std::optional<std::string_view> gtkTheme) {
  if (colorScheme == "prefer-dark") return true;
  if (colorScheme == "prefer-light") return false;
  if (gtkTheme) {
    const std::string_view theme = *gtkTheme;
    if (theme.ends_with("-dark") || theme.ends_with("-Dark") || theme.ends_with(":dark")) return true;
    if (colorScheme == "default") return false;
  }
  if (colorScheme == "default") return false;
  return std::nullopt;
}

AppearanceController::AppearanceController(const HelperDefaults& defaults,
                                           SystemThemeSource& system, AppearanceTarget& target)
    : system_(system),
      target_(target),
      preference_(loadStoredPreference(defaults)),
      systemIsDark_(system.readSystemIsDark()) {}

void AppearanceController::startObservingSystemTheme() {
  if (observing_) return;
  // Set before observe, so that a callback arriving during that call cannot register a second time
  // through apply.
  observing_ = true;
  system_.observe([this] { systemThemeChanged(); });
}

void AppearanceController::systemThemeChanged() {
  const bool isDark = system_.readSystemIsDark();
  if (isDark == systemIsDark_) return;
  systemIsDark_ = isDark;
  // Runs after the cached theme is updated, so colorScheme already gives the new answer, and it
  // runs for a fixed preference too.
  if (onChange_) onChange_();
  if (preference_ == AppearancePreference::system) apply(AppearancePreference::system);
}

void AppearanceController::apply(std::optional<AppearancePreference> preference) {
  if (!target_.applicationExists()) return;
  startObservingSystemTheme();
  const auto chosen = preference.value_or(preference_);
  // Stays empty for the system preference, so the target gets no fixed scheme.
  std::optional<ColorScheme> scheme;
  if (chosen == AppearancePreference::light) scheme = ColorScheme::light;
  if (chosen == AppearancePreference::dark) scheme = ColorScheme::dark;
  target_.setApplicationAppearance(scheme);
  target_.restyleWindows();
}

ColorScheme AppearanceController::colorScheme() const {
  switch (preference_) {
    case AppearancePreference::light: return ColorScheme::light;
    case AppearancePreference::dark: return ColorScheme::dark;
    case AppearancePreference::system: break;
  }
  return systemIsDark_ ? ColorScheme::dark : ColorScheme::light;
}

}  // namespace corvane::menubar
