// A tray controller built on fakes, for the Qt-side tests.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <memory>
#include <string>

#include "menubar/FakeServices.h"
#include "menubar/app/TrayApplication.h"

namespace corvane::menubar::testing {

class FakeThemeSource final : public SystemThemeSource {
 public:
  bool readSystemIsDark() override { return dark; }
  void observe(std::function<void()> onChange) override { changed = std::move(onChange); }
  bool dark = false;
  std::function<void()> changed;
};

class FixedVolumeReader final : public VolumeReader {
 public:
  std::optional<VolumeAttributes> read(const std::string&, int&) const override {
    return VolumeAttributes{494'000'000'000, 142'000'000'000, std::nullopt};
  }
};

struct HookCounts {
  int showSetup = 0;
  int showSetupIfNeeded = 0;
  int launchCheck = 0;
  int memoryEntered = 0;
  int memoryLeft = 0;
  int quit = 0;
};

class TrayFixture {
 public:
  // scenario: the debug scenario key ("" for live fakes); appearance: the
  // stored preference ("" for none).
  explicit TrayFixture(const std::string& scenario = "", const std::string& appearance = "",
                       const std::string& language = "en") {
    if (!scenario.empty()) defaults.setText(defaults_keys::menuScenario, scenario);
    if (!appearance.empty()) defaults.setText(defaults_keys::appearancePreference, appearance);
    TrayHooks hooks;
    hooks.showSetupWindow = [this] { ++counts.showSetup; };
    hooks.showSetupWindowIfNeeded = [this] { ++counts.showSetupIfNeeded; };
    hooks.checkFullDiskAccessAtLaunch = [this] { ++counts.launchCheck; };
    hooks.memoryScreenEntered = [this] { ++counts.memoryEntered; };
    hooks.memoryScreenLeft = [this] { ++counts.memoryLeft; };
    tray = std::make_unique<TrayController>(TrayDependencies{
        defaults, groupSuite, probes, mainApp, urls, memory, volumes, "/home/test",
        "/nonexistent/corvane-summary.json", clock, theme, notifications, hooks, std::string("1.0"),
        language, /*reduceMotion=*/true, [this] { ++counts.quit; }});
  }

  // Runs the event loop until the condition holds or two seconds pass.
  template <typename Condition>
  static bool processUntil(Condition condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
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
  platform::NotificationCenter notifications;
  HookCounts counts;
  std::unique_ptr<TrayController> tray;
};

}  // namespace corvane::menubar::testing
