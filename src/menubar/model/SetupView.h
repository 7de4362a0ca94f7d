// The setup window's content: the configuration of plain actions it is
// handed, its two states (needs access, ready) with what each shows, the
// switch preview that keeps flipping itself, and the first-launch flag that
// decides whether the window opens by itself.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "menubar/model/HelperDefaults.h"
#include "menubar/model/Localization.h"
#include "menubar/model/Scheduler.h"
#include "menubar/model/SystemServices.h"

namespace corvane::menubar {

// What the setup view may ask of the system.
struct HelperSetupConfiguration {
  std::function<bool()> hasFullDiskAccess;
  std::function<bool()> isCorvaneInstalled;
  std::string appBundlePath;  // the helper's own executable
  std::string appDisplayName;
  std::function<void()> openFullDiskAccessSettings;
  std::function<void()> openCorvaneDownload;
  std::function<void()> openCorvane;
  // Whether "Open Settings" has something to open here; asked while access
  // is missing. Without it, there is always something.
  std::function<AccessGuidance()> accessGuidance;
};

// The access the setup window shows: with a text stored under
// "helper.debug.setupAccess", exactly "granted" means granted and any other
// text not; without one, the real probe.
bool setupAccessProbe(const HelperDefaults& defaults, StatusProbes& probes);

// The window opens by itself only until the first launch is completed, and
// not while it is already visible.
bool shouldShowSetupAutomatically(const HelperDefaults& defaults, bool windowVisible);
// Every close of the setup window, however it is closed.
void markFirstLaunchCompleted(HelperDefaults& defaults);

// The view's state and actions; main thread only.
class HelperSetupViewModel {
 public:
  HelperSetupViewModel(HelperSetupConfiguration configuration, std::function<void()> onClose,
                       bool hasAccess = false, bool corvaneInstalled = true);

  bool hasAccess() const { return hasAccess_; }
  bool corvaneInstalled() const { return corvaneInstalled_; }
  const AccessGuidance& accessGuidance() const { return guidance_; }
  const HelperSetupConfiguration& configuration() const { return configuration_; }

  // On appearance and on every activation: installed first, then access,
  // then, while access is missing, how it is granted here.
  void refreshStatus();

  // The buttons. Open Settings leaves the window open; the others close it.
  void openSettings() { configuration_.openFullDiskAccessSettings(); }
  void notNow() { onClose_(); }
  void close() { onClose_(); }
  void openCorvane();
  void openDownload() { configuration_.openCorvaneDownload(); }

  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

 private:
  HelperSetupConfiguration configuration_;
  std::function<void()> onClose_;
  bool hasAccess_;
  bool corvaneInstalled_;
  AccessGuidance guidance_;
  std::function<void()> onChange_;
};

inline constexpr Scheduler::Duration kPreviewOffFor{1'400};
inline constexpr Scheduler::Duration kPreviewOnFor{2'400};
inline constexpr double kPreviewSwitchSeconds = 0.25;

// The imitated switch of the settings list: after 1.4 s it turns on, after
// 2.4 s more it turns off, and so on while it is shown. With reduce motion
// it is simply on.
class SwitchPreviewLoop {
 public:
  SwitchPreviewLoop(Scheduler& scheduler, bool reduceMotion);
  ~SwitchPreviewLoop();
  SwitchPreviewLoop(const SwitchPreviewLoop&) = delete;
  SwitchPreviewLoop& operator=(const SwitchPreviewLoop&) = delete;

  bool isOn() const { return isOn_; }
  bool isRunning() const { return running_; }
  // The preview came on screen: a new loop, from the state it kept.
  void start();
  // It left the screen.
  void stop();
  // The desktop's setting changed while the preview may be shown: reduced,
  // the switch turns on and stays; no longer reduced, it starts flipping
  // again from where it is.
  void setReduceMotion(bool reduceMotion);
  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

 private:
  void schedule(Scheduler::Duration after, bool turnOn);
  void set(bool on);

  Scheduler& scheduler_;
  bool reduceMotion_;
  bool isOn_ = false;
  bool running_ = false;
  std::optional<Scheduler::TimerId> pending_;
  std::function<void()> onChange_;
};

// Everything the setup view writes, for its current state.
struct SetupPresentation {
  bool ready = false;            // the ready layout, else needs access
  bool showInstallRow = false;   // needs access, main application missing
  bool showOpenCorvane = false;  // ready, main application installed
  // Needs access: the "Open Settings" button where something can grant
  // access, else the text that says how it is granted here.
  bool showOpenSettings = true;
  std::string accessGuidance;
  std::string windowTitle;
  std::string needsTitle, needsLead, listCaption, turnOn, dragFallback, restartNote;
  std::string installTitle, installAction, notNow, openSettings;
  std::string readyTitle, readyLead, close, openCorvane;
  std::string appName;
  std::string appFileName;  // the hover help of the draggable icon
};

SetupPresentation presentSetup(const HelperSetupViewModel& model, const Localizer& texts);

// The display name the helper's own resources give it (info.json): the
// language's entry under "localizations", else the plain one; none when
// neither holds "CFBundleDisplayName" as a text.
std::optional<std::string> shippedDisplayName(std::string_view infoJson, std::string_view language);

// The name the setup view (and the autostart entry) give the helper: the
// name of its installed desktop entry, else the display name its resources
// give it, else its file name without extension.
std::string appDisplayName(const std::optional<std::string>& entryName,
                           const std::optional<std::string>& shippedName, const std::string& appPath);

}  // namespace corvane::menubar
