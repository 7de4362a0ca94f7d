// The tray application: the process entry of the helper and the composition
// root of the menu-bar side (status model, appearance, panel, status item,
// setup window, links).
#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "menubar/model/AccessLossNotice.h"
#include "menubar/model/Appearance.h"
#include "menubar/model/DiskMetrics.h"
#include "menubar/model/HelperDefaults.h"
#include "menubar/model/LaunchAtLogin.h"
#include "menubar/model/Localization.h"
#include "menubar/model/MemoryReadings.h"
#include "menubar/model/MemoryRelief.h"
#include "menubar/model/ReduceMotion.h"
#include "menubar/model/StatusModel.h"
#include "menubar/model/SystemServices.h"
#include "menubar/model/ThemeColors.h"
#include "menubar/model/TrayHooks.h"
#include "platform/runtime/Clock.h"
#include "platform/desktop/NotificationCenter.h"
#include "platform/runtime/WorkerPool.h"
#include "platform/apps/WorkspaceApplications.h"

namespace corvane::menubar {

// The services the rest of the helper provides to the tray application.
// Each one left out is replaced by a stand-in: settings kept in memory,
// desktop probes (no Full Disk Access).
struct TrayServices {
  HelperDefaults* standardDefaults = nullptr;
  HelperDefaults* groupSuite = nullptr;
  StatusProbes* probes = nullptr;
  // Decides, before anything starts, whether this process is the one
  // instance; false: another one runs. Left out: the link channel decides.
  std::function<bool()> claimInstance;
  // Runs once when the application ends (Quit, SIGTERM or SIGINT), on the
  // main thread, before runTrayApplication returns.
  std::function<void()> beforeExit;
};

// The helper's own desktop entry (also its link handler).
inline constexpr const char* kHelperDesktopEntry = "corvanehelper.desktop";

// The helper itself as its windows show it.
struct HelperIdentity {
  std::string executable;   // the running program (dragged into the settings list)
  std::string displayName;  // its desktop entry's name, else its shipped display name
  std::optional<std::string> iconName;
};

// The running program, and the name and icon its desktop entry (looked up in
// the application folders) gives it; without an entry, the display name of
// the helper's own resources and its usual icon name.
HelperIdentity ownIdentity(const std::vector<std::string>& applicationFolders, const std::string& language);

// Runs the helper as a tray application until Quit, SIGTERM or SIGINT (the
// signals only wake the main loop, which then ends as Quit does). When
// another instance runs, links given as arguments are handed to it and this
// process exits at once (before it starts anything). Otherwise the Qt
// application is made, startSocketService runs, then the status model, the
// status item and the panel come up; with no tray the process runs on
// without them.
int runTrayApplication(int argc, char** argv, std::function<void()> startSocketService,
                       TrayServices services = {});

// What the tray application is built from; production fills it with the
// real services, tests with fakes.
struct TrayDependencies {
  HelperDefaults& defaults;    // the standard store
  HelperDefaults& groupSuite;  // the suite of the application group
  StatusProbes& probes;
  MainApplication& mainApp;
  UrlOpener& urls;
  const MemoryReader& memory;
  const VolumeReader& volumes;
  std::string homeFolder;
  std::string summaryFilePath;
  const platform::Clock& clock;
  SystemThemeSource& theme;
  platform::NotificationCenter& notifications;
  // The lost-access notice; none: desktop notifications on the session bus.
  HelperNotificationService* notices = nullptr;
  std::optional<std::string> shortVersion;
  std::string language;  // the table chosen at start ("en" or "ru")
  std::string numberLocale;  // the user's locale for numbers; empty: the language's
  // The desktop's reduce-motion setting, followed while the helper runs.
  ReduceMotionSetting& motion;
  std::function<void()> quit;
  // Memory relief: the running applications and their footprints.
  platform::WorkspaceApplications& workspace;
  ProcessMemorySource& footprints;
  HelperIdentity helper;
  // Launch at login.
  LoginItemService& loginItem;
};

class PanelController;
class PidfdExitWatcher;
class SetupWindowController;
class DesktopNotifications;
class TrayHost;
class QtMainQueue;
class QtScheduler;

class TrayController final : public QObject {
  Q_OBJECT
 public:
  explicit TrayController(TrayDependencies dependencies, QObject* parent = nullptr);
  ~TrayController() override;

  // The launch sequence: observers, status model, appearance, status item,
  // the Full Disk Access launch check, and the setup window on a first
  // launch.
  void start();
  // Links opened with the application ("corvanehelper://setup").
  void openLinks(const QStringList& links);
  // The application became active.
  void applicationActivated();

  HelperMenuBarStatusModel& status();
  PanelController& panel();
  TrayHost& host();
  SetupWindowController& setupWindow();
  AppearanceController& appearance();
  const Localizer& texts() const { return texts_; }

 private:
  class Target;
  class ThemeRelay;
  TrayDependencies deps_;
  Localizer texts_;
  ColorTable colors_;
  std::unique_ptr<DesktopNotifications> desktopNotices_;  // when none was given
  std::unique_ptr<QtMainQueue> mainQueue_;
  std::unique_ptr<QtScheduler> scheduler_;
  std::unique_ptr<PidfdExitWatcher> exits_;
  // Collections of the memory screen read /proc here, away from the views;
  // joined before the queue they publish on goes.
  std::unique_ptr<platform::WorkerPool> workers_;
  std::unique_ptr<HelperMenuBarStatusModel> status_;
  std::unique_ptr<Target> target_;
  std::unique_ptr<ThemeRelay> themeRelay_;
  std::unique_ptr<AppearanceController> appearance_;
  std::unique_ptr<SetupWindowController> setupWindow_;
  TrayHooks panelHooks_;
  // The panel's links: those into the main application go to its running
  // instance.
  std::unique_ptr<UrlOpener> panelLinks_;
  std::unique_ptr<PanelController> panel_;
  std::unique_ptr<TrayHost> host_;
  std::optional<platform::NotificationCenter::Token> openSetupObserver_;
};

// The tables and colours shipped in the application's resources.
std::optional<StringTable> loadStringTable(const std::string& language);
ColorTable loadColorTable();

}  // namespace corvane::menubar
