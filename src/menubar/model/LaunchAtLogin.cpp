/*
 * Connects the launch-at-login switch to a login item service, here one backed by an autostart
 * entry, and prepares the texts and states of the settings view. The view model caches the
 * service's state and reads it again after each change, so what is shown comes from the service
 * and not from the request. Errors travel as optional text, where none means success.
 */
#include "menubar/model/LaunchAtLogin.h"

#include <cstring>

#include "menubar/model/StringKeys.h"
#include "platform/Result.h"

namespace corvane::menubar {

// Any status other than the two named ones, including not registered, counts as disabled.
LaunchAtLoginState launchStateFromStatus(int status) {
  switch (status) {
    case kLoginItemEnabled: return LaunchAtLoginState::enabled;
    case kLoginItemRequiresApproval: return LaunchAtLoginState::requiresApproval;
    default: return LaunchAtLoginState::disabled;
  }
}

LaunchAtLoginState currentLaunchState(LoginItemService& service) { return launchStateFromStatus(service.status()); }

std::optional<std::string> setLaunchAtLoginEnabled(LoginItemService& service, bool enabled) {
  return enabled ? service.registerItem() : service.unregisterItem();
}

AutostartLoginItem::AutostartLoginItem(platform::AutostartEntry entry, std::string programPath, std::string name,
                                       UrlOpener& urls)
    : entry_(std::move(entry)), programPath_(std::move(programPath)), name_(std::move(name)), urls_(urls) {}

// An autostart entry is either enabled or not, so this service never reports that approval is
// required.
int AutostartLoginItem::status() { return entry_.isEnabled() ? kLoginItemEnabled : kLoginItemNotRegistered; }

std::optional<std::string> AutostartLoginItem::registerItem() {
  // The entry's calls return 0 on success and otherwise an error number, which strerror turns into
  // the end of the message.
  if (const int error = entry_.enable(programPath_, name_); error != 0)
    return "Could not write " + entry_.path() + ": " + std::strerror(error);
  return std::nullopt;
}

std::optional<std::string> AutostartLoginItem::unregisterItem() {
  if (const int error = entry_.disable(); error != 0)
    return "Could not remove " + entry_.path() + ": " + std::strerror(error);
  return std::nullopt;
}

void AutostartLoginItem::openLoginItemsSettings() {
  // A file-manager window on the folder, through the desktop's handler.
  platform::ignoreResult(urls_.open(platform::fileUrl(entry_.folder())), "the user sees whether the window opened");
}

// The state is read once here, so the model has a valid answer before the first refresh; the
// service is held by reference and must outlive the model.
HelperSettingsViewModel::HelperSettingsViewModel(LoginItemService& service)
    : service_(service), launchState_(currentLaunchState(service)) {}

// Changes made outside this model become visible only through this call or the next
// setLaunchAtLogin.
void HelperSettingsViewModel::refresh() { launchState_ = currentLaunchState(service_); }

void HelperSettingsViewModel::setLaunchAtLogin(bool enabled) {
  platform::ignoreResult(setLaunchAtLoginEnabled(service_, enabled),
                         "no message, no log line: the state read below shows the outcome");
  // Read back even after a failure: if enabling fails and the service still reports not
  // registered, the state is disabled.
  launchState_ = currentLaunchState(service_);
}

// Takes the launch state from the model's cache without asking the service, so call refresh first
// when it may be out of date. Disk access is passed in by the caller, as the model does not track
// it.
SettingsPresentation presentSettings(const HelperSettingsViewModel& model, bool hasDiskAccess,
                                     const Localizer& texts) {
  namespace k = string_keys;
  SettingsPresentation p;
  p.launchAtLogin = texts.text(k::settingsLaunchAtLogin);
  p.toggleOn = model.toggleOn();
  p.showApproval = model.showsApproval();
  p.needsApproval = texts.text(k::settingsLaunchNeedsApproval);
  p.openLoginItems = texts.text(k::settingsLaunchOpen);
  p.diskAccess = texts.text(k::settingsDiskAccess);
  p.hasDiskAccess = hasDiskAccess;
  p.granted = texts.text(k::settingsDiskGranted);
  p.grantAction = texts.text(k::menuAccessAction);
  p.support = texts.text(k::settingsSupport);
  p.privacy = texts.text(k::settingsPrivacy);
  return p;
}

// The path is simply appended, so siteRoot must come without a trailing slash, as kProductSiteRoot
// does.
std::string supportPageUrl(std::string_view siteRoot) { return std::string(siteRoot) + "/support"; }
std::string privacyPageUrl(std::string_view siteRoot) { return std::string(siteRoot) + "/privacy"; }

}  // namespace corvane::menubar
