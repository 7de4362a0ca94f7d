// The look of the tray application's windows: the stored preference (system,
// light or dark), the system's own light/dark setting, and which colour
// scheme the views use.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "menubar/model/HelperDefaults.h"

namespace corvane::menubar {

enum class AppearancePreference { system, light, dark };
enum class ColorScheme { light, dark };

// Exactly "system", "light" or "dark"; anything else none.
std::optional<AppearancePreference> appearancePreferenceFromText(std::string_view text);
std::string_view appearancePreferenceText(AppearancePreference preference);

// "Corvane.appearancePreference": light or dark when stored exactly so,
// system otherwise.
AppearancePreference loadStoredPreference(const HelperDefaults& defaults);

// xdg-desktop-portal "org.freedesktop.appearance" "color-scheme":
// 1 prefers dark, 2 prefers light, 0 (or anything else) has no preference.
std::optional<bool> isDarkFromPortalColorScheme(std::uint32_t value);
// GSettings "org.gnome.desktop.interface": "color-scheme" ("prefer-dark",
// "prefer-light", "default"), and the GTK theme name for desktops that only
// name a dark theme ("Adwaita-dark"). None when neither says.
std::optional<bool> isDarkFromGSettings(std::optional<std::string_view> colorScheme,
                                        std::optional<std::string_view> gtkTheme);

// Where the system's light/dark setting comes from.
class SystemThemeSource {
 public:
  virtual ~SystemThemeSource() = default;
  virtual bool readSystemIsDark() = 0;
  // Calls onChange (on the main thread) whenever the setting may have changed.
  virtual void observe(std::function<void()> onChange) = 0;
};

// What the appearance is applied to: the application and its windows.
class AppearanceTarget {
 public:
  virtual ~AppearanceTarget() = default;
  virtual bool applicationExists() const = 0;
  // None: follow the system.
  virtual void setApplicationAppearance(std::optional<ColorScheme> scheme) = 0;
  // Gives every open window the "Background" colour, makes it opaque and
  // redraws it.
  virtual void restyleWindows() = 0;
};

class AppearanceController {
 public:
  // Reads the stored preference and the system setting once.
  AppearanceController(const HelperDefaults& defaults, SystemThemeSource& system,
                       AppearanceTarget& target);

  AppearancePreference preference() const { return preference_; }
  bool systemIsDark() const { return systemIsDark_; }
  bool isObservingSystemTheme() const { return observing_; }

  // Registers with the system theme source once.
  void startObservingSystemTheme();
  void systemThemeChanged();
  // Applies the given preference, or the controller's own; never changes it.
  void apply(std::optional<AppearancePreference> preference = std::nullopt);
  ColorScheme colorScheme() const;

  // Called when systemIsDark changes (views rebuild).
  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

 private:
  SystemThemeSource& system_;
  AppearanceTarget& target_;
  AppearancePreference preference_;
  bool systemIsDark_;
  bool observing_ = false;
  std::function<void()> onChange_;
};

}  // namespace corvane::menubar
