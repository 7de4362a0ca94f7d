// Launch at login and the settings screen: the registration state as the
// settings show it, the toggle that always ends showing the real state, and
// everything the screen writes.
#pragma once

#include <optional>
#include <string>

#include "menubar/model/Localization.h"
#include "menubar/model/SystemServices.h"
#include "platform/desktop/AutostartEntry.h"

namespace corvane::menubar {

// The states of the helper's login item.
enum class LaunchAtLoginState { enabled, requiresApproval, disabled };

// Status values of the registration: 0 not registered, 1 enabled, 2 needs
// the user's approval, 3 not found.
inline constexpr int kLoginItemNotRegistered = 0;
inline constexpr int kLoginItemEnabled = 1;
inline constexpr int kLoginItemRequiresApproval = 2;
inline constexpr int kLoginItemNotFound = 3;

// 1 enabled, 2 requires approval, anything else disabled.
LaunchAtLoginState launchStateFromStatus(int status);

// The login-item registration of the helper.
class LoginItemService {
 public:
  virtual ~LoginItemService() = default;
  virtual int status() = 0;
  // None on success, else the platform's error.
  virtual std::optional<std::string> registerItem() = 0;
  virtual std::optional<std::string> unregisterItem() = 0;
  // Shows where the user manages login items.
  virtual void openLoginItemsSettings() = 0;
};

LaunchAtLoginState currentLaunchState(LoginItemService& service);
// Registers (true) or unregisters (false); the platform's error when it failed.
std::optional<std::string> setLaunchAtLoginEnabled(LoginItemService& service, bool enabled);

// The helper's XDG autostart entry: enabled when the entry is there and on;
// approval is never needed here. The login-items place is the autostart
// folder, opened as a file URL.
class AutostartLoginItem final : public LoginItemService {
 public:
  AutostartLoginItem(platform::AutostartEntry entry, std::string programPath, std::string name, UrlOpener& urls);
  int status() override;
  std::optional<std::string> registerItem() override;
  std::optional<std::string> unregisterItem() override;
  void openLoginItemsSettings() override;

 private:
  platform::AutostartEntry entry_;
  std::string programPath_;
  std::string name_;
  UrlOpener& urls_;
};

// The settings screen's state; main thread only.
class HelperSettingsViewModel {
 public:
  // The state is read when the screen is made.
  explicit HelperSettingsViewModel(LoginItemService& service);

  LaunchAtLoginState launchState() const { return launchState_; }
  // On for enabled and for requires approval.
  bool toggleOn() const { return launchState_ != LaunchAtLoginState::disabled; }
  bool showsApproval() const { return launchState_ == LaunchAtLoginState::requiresApproval; }

  // On appearance and on every activation of the application.
  void refresh();
  // The toggle: asks for the new state, drops any error, and shows the
  // state the service then reports.
  void setLaunchAtLogin(bool enabled);
  void openLoginItemsSettings() { service_.openLoginItemsSettings(); }

 private:
  LoginItemService& service_;
  LaunchAtLoginState launchState_;
};

struct SettingsPresentation {
  std::string launchAtLogin;
  bool toggleOn = false;
  bool showApproval = false;
  std::string needsApproval;
  std::string openLoginItems;
  std::string diskAccess;
  bool hasDiskAccess = false;
  std::string granted;
  std::string grantAction;
  std::string support;
  std::string privacy;
};

SettingsPresentation presentSettings(const HelperSettingsViewModel& model, bool hasDiskAccess,
                                     const Localizer& texts);

// The pages of the product's site the settings link to.
std::string supportPageUrl(std::string_view siteRoot);
std::string privacyPageUrl(std::string_view siteRoot);

}  // namespace corvane::menubar
