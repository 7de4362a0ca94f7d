// The real helper on a desktop the test builds: its own home, runtime
// folder and log, started with the environment a test gives it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "menubar/app/TrayDesktop.h"
#include "menubar/app/TrayFixture.h"
#include "platform/user/SettingsStore.h"

namespace corvane::menubar::testing {

inline constexpr std::string_view kNoTray =
    "No system tray is available; no status item could be shown. The helper keeps running.";
inline constexpr std::string_view kTrayCame = "A system tray is available now; the status item is shown.";

namespace fs = std::filesystem;

class HelperOnADesktop : public ::testing::Test {
 protected:
  HelperOnADesktop() {
    fs::create_directories(folder_ / "runtime");
    ::chmod((folder_ / "runtime").c_str(), 0700);
    // Not a first launch: no setup window comes up.
    EXPECT_TRUE(platform::SettingsStore(folder_ / "home/.config/CorvaneHelper/defaults.json")
                    .setFlag("hasCompletedFirstLaunch", true));
  }

  // extra: environment entries, in place of the defaults of the same name.
  // noTrayYet: the helper starts with no tray to show its icon in.
  void startHelper(std::vector<std::string> extra, bool noTrayYet = true) {
    auto env = sanitizerEnvironment();
    env.insert(env.end(), {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "CORVANE_LOG_STDERR=1",
                           "HOME=" + (folder_ / "home"), "XDG_RUNTIME_DIR=" + (folder_ / "runtime"),
                           "CORVANE_GROUP_CONTAINER=" + (folder_ / "group"), "QT_QUICK_BACKEND=software",
                           // The desktop's settings are read, never the machine's own store.
                           "GSETTINGS_BACKEND=memory"});
    for (const auto& entry : extra) {
      const auto name = entry.substr(0, entry.find('=') + 1);
      std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
      env.push_back(entry);
    }
    helper_ = ChildProcess({CORVANE_HELPER_BINARY}, env, log());
    ASSERT_TRUE(helper_.started());
    if (!noTrayYet) return;
    // Start-up loads Qt; on a busy machine that takes a while.
    ASSERT_TRUE(waitFor([&] { return readFile(log()).find(kNoTray) != std::string::npos; }, std::chrono::seconds(60))) << readFile(log());
  }

  std::string log() const { return folder_ / "helper.log"; }

  // The desktop's colour scheme in a GSettings key file the helper reads
  // (and watches) when started with keyfileSettings().
  void writeColorScheme(const std::string& scheme) {
    const std::string folder = folder_ / "home/.config/glib-2.0/settings";
    fs::create_directories(folder);
    std::ofstream(folder + "/keyfile.part") << "[org/gnome/desktop/interface]\ncolor-scheme='" << scheme << "'\n";
    fs::rename(folder + "/keyfile.part", folder + "/keyfile");
  }
  std::vector<std::string> keyfileSettings() const {
    return {"GSETTINGS_BACKEND=keyfile", "XDG_CONFIG_HOME=" + (folder_ / "home/.config")};
  }

  ScratchDir folder_;
  ChildProcess helper_;
};

}  // namespace corvane::menubar::testing
