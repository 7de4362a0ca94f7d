// How the user grants the helper access to their files where it runs. On
// a desktop where something governs the confinement that keeps it out (a
// Flatpak permissions panel), "Open Settings" opens that; where nothing
// can, the setup view and the panel's card say what the user (or an
// administrator) does instead, in place of a button that would do nothing.
#pragma once

#include <string>

#include "menubar/model/Localization.h"
#include "platform/runtime/Confinement.h"

namespace corvane::menubar {

struct AccessGuidance {
  enum class Kind { openSettings, flatpak, snap, appArmor, homePermissions };

  Kind kind = Kind::openSettings;
  // The Flatpak application id, the snap name or the AppArmor profile.
  std::string name;

  bool hasSettings() const { return kind == Kind::openSettings; }
  friend bool operator==(const AccessGuidance&, const AccessGuidance&) = default;
};

// Settings to open when there is a target; otherwise what the confinement
// found asks for, and with none found, the home folder's own permissions
// (nothing but them can then hide it).
AccessGuidance accessGuidanceFor(const platform::Confinement& confinement, bool hasSettingsTarget);

// The setup view's explanation in place of "Open Settings", and the card's
// shorter one in place of its action; "" for openSettings.
std::string setupGuidanceText(const AccessGuidance& guidance, const Localizer& texts);
std::string cardGuidanceText(const AccessGuidance& guidance, const Localizer& texts);

}  // namespace corvane::menubar
