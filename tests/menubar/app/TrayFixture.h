// A tray controller built on fakes, for the Qt-side tests.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <filesystem>
#include <memory>
#include <string>

#include "menubar/FakeServices.h"
#include "menubar/app/TrayApplication.h"
#include "menubar/model/SetupView.h"
#include "support/TestFiles.h"

namespace corvane::menubar::testing {

using corvane::testing::ScratchDir;

class FakeThemeSource final : public SystemThemeSource {
 public:
  bool readSystemIsDark() override { return dark; }
  void observe(std::function<void()> onChange) override { changed = std::move(onChange); }
  bool dark = false;
  std::function<void()> changed;
};

// The desktop's reduce-motion setting as a test switches it.
class FakeMotionSetting final : public ReduceMotionSetting {
 public:
  bool reduceMotion() const override { return value; }
  void observe(std::function<void()> onChange) override { changed = std::move(onChange); }
  void set(bool reduce) {
    value = reduce;
    if (changed) changed();
  }
  bool value = true;
  std::function<void()> changed;
};

class FixedVolumeReader final : public VolumeReader {
 public:
  platform::Result<VolumeAttributes, int> read(const std::string&) const override {
    return VolumeAttributes{494'000'000'000, 142'000'000'000, std::nullopt};
  }
};

struct HookCounts {
  int quit = 0;
};

// The notices asked for, in order.
class RecordingNotices final : public HelperNotificationService {
 public:
  void requestAuthorization() override { journal.push_back("authorization"); }
  void postFullDiskAccessLost() override { journal.push_back("notice"); }
  std::vector<std::string> journal;
};

class TrayFixture {
 public:
  struct Options {
    std::string scenario;    // the debug scenario key ("" for live fakes)
    std::string appearance;  // the stored preference ("" for none)
    std::string language = "en";
    // When given, the running applications and their footprints are the
    // machine's own, with the desktop entries there.
    std::optional<std::vector<std::string>> applicationFolders;
    bool reduceMotion = true;
    bool firstLaunch = false;  // the setup window opens at start
    std::string numberLocale = {};  // "" : the language's own
    std::string summaryFilePath = "/nonexistent/corvane-summary.json";
    // The desktop's light/dark setting; none: the fake one below.
    SystemThemeSource* themeSource = nullptr;
    // The desktop's reduce-motion setting; none: the fake one below, set to
    // reduceMotion.
    ReduceMotionSetting* motionSetting = nullptr;
    // The status probes; none: the fake ones below.
    StatusProbes* probes = nullptr;
  };

  explicit TrayFixture(const std::string& scenario = "", const std::string& appearance = "",
                       const std::string& language = "en",
                       std::optional<std::vector<std::string>> applicationFolders = std::nullopt)
      : TrayFixture(Options{scenario, appearance, language, std::move(applicationFolders)}) {}

  explicit TrayFixture(const Options& options) {
    motion.value = options.reduceMotion;
    if (options.applicationFolders)
      realWorkspace =
          std::make_unique<platform::DesktopWorkspaceApplications>(options.language, *options.applicationFolders);
    if (!options.scenario.empty()) defaults.setText(defaults_keys::menuScenario, options.scenario);
    if (!options.appearance.empty()) defaults.setText(defaults_keys::appearancePreference, options.appearance);
    if (!options.firstLaunch) defaults.setFlag(defaults_keys::hasCompletedFirstLaunch, true);
    tray = std::make_unique<TrayController>(TrayDependencies{
        .defaults = defaults,
        .groupSuite = groupSuite,
        .probes = options.probes != nullptr ? *options.probes : probes,
        .mainApp = mainApp,
        .urls = urls,
        .memory = memory,
        .volumes = volumes,
        .homeFolder = "/home/test",
        .summaryFilePath = options.summaryFilePath,
        .clock = clock,
        .theme = options.themeSource != nullptr ? *options.themeSource : theme,
        .notifications = notifications,
        .notices = &notices,
        .shortVersion = std::string("1.0"),
        .language = options.language,
        .numberLocale = options.numberLocale,
        .motion = options.motionSetting != nullptr ? *options.motionSetting : motion,
        .quit = [this] { ++counts.quit; },
        .workspace = realWorkspace ? static_cast<platform::WorkspaceApplications&>(*realWorkspace) : workspace,
        .footprints = realWorkspace ? static_cast<ProcessMemorySource&>(realFootprints) : footprints,
        .helper = HelperIdentity{"/opt/corvane helper/CorvaneHelper", "Corvane Helper", "corvanehelper"},
        .loginItem = loginItem,
    });
  }

  // Runs the event loop until the condition holds or the ceiling (two
  // seconds unless given) passes.
  template <typename Condition>
  static bool processUntil(Condition condition, int ceilingMs = 2000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < ceilingMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
  }

  InMemoryDefaults defaults;
  InMemoryDefaults groupSuite;
  FakeProbes probes;
  std::vector<std::string> journal;
  FakeMainApplication mainApp{journal};
  FakeUrlOpener urls{journal};
  FakeMemoryReader memory;
  FixedVolumeReader volumes;
  ManualClock clock;
  FakeThemeSource theme;
  FakeMotionSetting motion;
  platform::NotificationCenter notifications;
  FakeWorkspace workspace;
  FakeProcessMemory footprints;
  RecordingNotices notices;
  FakeLoginItem loginItem;
  std::unique_ptr<platform::DesktopWorkspaceApplications> realWorkspace;
  SystemProcessMemorySource realFootprints;
  HookCounts counts;
  std::unique_ptr<TrayController> tray;
};

}  // namespace corvane::menubar::testing
