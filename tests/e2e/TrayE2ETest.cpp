// The helper as it ships: the tray application started without a display,
// serving its socket, and refreshing its status when a client is admitted.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "menubar/NotificationBus.h"
#include "menubar/model/SummaryPayload.h"
#include "platform/user/SettingsStore.h"
#include "platform/fs/UniqueFd.h"
#include "support/HelperSandbox.h"
#include "support/OpenCounter.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(TrayE2E, ServesTheSocketHeadlessAndRefreshesOnceForAnAdmittedClient) {
  HelperSandbox sandbox;
  const std::string summary = sandbox.container() + "/" + std::string(menubar::kSummaryFileName);
  fs::create_directories(sandbox.container());
  std::ofstream(summary) << "{}";
  sandbox.start();
  EXPECT_TRUE(sandbox.logged("service", "info",
                             "No system tray is available; no status item could be shown. The helper keeps running."));

  OpenCounter counter(summary);
  // The launch refresh is over once the tray has started; nothing refreshes
  // until a client comes (the periodic refresh is a minute away).
  EXPECT_EQ(counter.opensUntilQuietFor(500ms), 0);

  const auto reply = sandbox.send(R"({"command":"ping"})");
  EXPECT_EQ(reply.out, R"({"success":{"pong":true}})");
  EXPECT_EQ(counter.opensUntilQuietFor(1500ms), 1);
}

// Lines of the access probe, which logs each time it finds access granted.
int accessProbes(HelperSandbox& sandbox) {
  int count = 0;
  for (const auto& line : sandbox.helper().stderrLines())
    if (line.find("FDA check: ") != std::string::npos) ++count;
  return count;
}

int probesOnceQuietFor(HelperSandbox& sandbox, std::chrono::milliseconds quiet) {
  int count = accessProbes(sandbox);
  for (;;) {
    std::this_thread::sleep_for(quiet);
    const int now = accessProbes(sandbox);
    if (now == count) return count;
    count = now;
  }
}

TEST(TrayE2E, TheSetupLinkGivenToASecondStartOpensTheSetupWindowInTheRunningInstance) {
  // The access probe looks in the user database's home folder.
  if (auto why = HelperSandbox::realHomeUnavailableReason()) GTEST_SKIP() << *why;
  HelperSandbox::Options options;
  options.homeIsRealHome = true;
  HelperSandbox sandbox(options);
  const std::string runtime = sandbox.root() + "/runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  sandbox.addEnvironment("XDG_RUNTIME_DIR=" + runtime);
  // Access granted, so that every probe of it says so in the log; the
  // first launch is behind us, so no setup window opens by itself.
  const std::string database = sandbox.home() + "/Library/Application Support/com.apple.TCC/TCC.db";
  fs::create_directories(fs::path(database).parent_path());
  std::ofstream(database) << "granted";
  ASSERT_TRUE(platform::SettingsStore(sandbox.home() + "/.config/CorvaneHelper/defaults.json")
                  .setFlag("hasCompletedFirstLaunch", true));
  sandbox.start();
  const int before = probesOnceQuietFor(sandbox, 1000ms);
  ASSERT_GE(before, 1);  // the status refresh at start

  const std::string helper = sandbox.root() + "/bin/CorvaneHelper";
  const auto other = runProgram(helper, {"corvanehelper://settings"}, sandbox.environment());
  EXPECT_EQ(other.exitCode, 0) << other.err;
  EXPECT_NE(other.err.find("links handed to it"), std::string::npos) << other.err;
  EXPECT_EQ(probesOnceQuietFor(sandbox, 1000ms), before);  // not the setup link: nothing opens

  const auto setup = runProgram(helper, {"CORVANEHELPER://SETUP"}, sandbox.environment());
  EXPECT_EQ(setup.exitCode, 0) << setup.err;
  // The running instance opens its setup window, whose content probes the
  // access as it comes up.
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (accessProbes(sandbox) == before && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  EXPECT_GT(accessProbes(sandbox), before);
}

TEST(TrayE2E, AccessKnownGrantedAndNowGoneIsAnnouncedOnceOnTheDesktop) {
  // The access probe looks in the user database's home folder, here one
  // without the user's data, as a sandbox without home access shows it.
  if (auto why = HelperSandbox::realHomeUnavailableReason()) GTEST_SKIP() << *why;
  HelperSandbox::Options options;
  options.homeIsRealHome = true;
  HelperSandbox sandbox(options);
  const std::string runtime = sandbox.root() + "/runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  menubar::testing::NotificationBus bus(runtime);
  sandbox.addEnvironment("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
  // Granted at the previous start; this home has no access to find now.
  platform::SettingsStore defaults(sandbox.home() + "/.config/CorvaneHelper/defaults.json");
  ASSERT_TRUE(defaults.setFlag("helper.fda.lastKnown", true));
  ASSERT_TRUE(defaults.setFlag("hasCompletedFirstLaunch", true));
  sandbox.start();

  const auto until = std::chrono::steady_clock::now() + 30s;
  while (bus.calls().empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  while (!defaults.doubleValue("helper.notifications.fdaLostId") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  std::this_thread::sleep_for(1s);  // and no second one follows
  const auto calls = bus.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["summary"], "Full Disk Access is off");
  EXPECT_EQ(calls[0]["app_name"], "Corvane Helper");
  EXPECT_EQ(calls[0]["replaces_id"], 0);
  EXPECT_EQ(defaults.flag("helper.fda.lastKnown"), false);
  EXPECT_EQ(defaults.doubleValue("helper.notifications.fdaLostId"), 41);
  EXPECT_FALSE(sandbox.logged("service", "error", "Could not write setting helper.notifications.fdaLostId to " +
                                                        sandbox.home() + "/.config/CorvaneHelper/defaults.json"));
}

}  // namespace
}  // namespace corvane::testing
