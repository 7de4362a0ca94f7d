// Stand-ins for the services a tray benchmark does not measure: access and
// the main application as present, links taken, a light desktop, no login
// item; and the drawing set-up the benchmarks share.
#pragma once

#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtWidgets/QApplication>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "menubar/app/TrayApplication.h"

namespace corvane::menubar::bench {

// Draws without a display, with the software renderer, unless the
// environment says otherwise; before the application object is made.
inline void drawOffscreen() {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("QT_QUICK_BACKEND", "software", 0);
}

// One font on every machine, so that runs draw the same text.
inline void useBenchmarkFont() {
  QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  QApplication::setFont(QFont("DejaVu Sans"));
}

struct Probes final : StatusProbes {
  bool hasFullDiskAccess() override { return true; }
  bool isCorvaneAppInstalled() override { return true; }
  void openFullDiskAccessSettings() override {}
};
struct MainApp final : MainApplication {
  bool isRunning() override { return true; }
  bool launchInBackground() override { return true; }
  bool open() override { return true; }
};
struct Urls final : UrlOpener {
  bool open(const std::string&) override { return true; }
};
struct LightTheme final : SystemThemeSource {
  bool readSystemIsDark() override { return false; }
  void observe(std::function<void()>) override {}
};
struct NoLoginItem final : LoginItemService {
  int status() override { return kLoginItemNotRegistered; }
  std::optional<std::string> registerItem() override { return std::nullopt; }
  std::optional<std::string> unregisterItem() override { return std::nullopt; }
  void openLoginItemsSettings() override {}
};

// The rest of what a whole tray needs in a benchmark: the stand-ins above and
// the real readers, built into the tray's dependencies in one place.
struct TrayParts {
  explicit TrayParts(std::vector<std::string> applicationFolders = {})
      : workspace("en", std::move(applicationFolders)) {}

  TrayDependencies dependencies(HelperDefaults& defaults) {
    return TrayDependencies{.defaults = defaults,
                            .groupSuite = suite,
                            .probes = probes,
                            .mainApp = app,
                            .urls = urls,
                            .memory = memory,
                            .volumes = volumes,
                            .homeFolder = "/",
                            .summaryFilePath = "/nonexistent",
                            .clock = corvane::platform::systemClock(),
                            .theme = theme,
                            .notifications = notifications,
                            .notices = &noNotices,
                            .shortVersion = std::string("1.0"),
                            .language = "en",
                            .numberLocale = {},
                            .motion = motion,
                            .quit = [] {},
                            .workspace = workspace,
                            .footprints = footprints,
                            .helper = {},
                            .loginItem = loginItem};
  }

  InMemoryDefaults suite;
  Probes probes;
  MainApp app;
  Urls urls;
  ProcMemoryReader memory;
  StatvfsVolumeReader volumes;
  LightTheme theme;
  FixedReduceMotion motion{false};
  corvane::platform::NotificationCenter notifications;
  AbsentNotificationService noNotices;
  NoLoginItem loginItem;
  corvane::platform::DesktopWorkspaceApplications workspace;
  SystemProcessMemorySource footprints;
};

}  // namespace corvane::menubar::bench
