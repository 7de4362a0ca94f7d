// The settings screen: launch at login through the service (its fake and
// the real autostart entry), the disk-access row, the links, and its
// pictures.
#include <gtest/gtest.h>

#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>
#include <filesystem>

#include "menubar/app/PanelController.h"
#include "menubar/app/Screenshots.h"
#include "menubar/app/SettingsScreen.h"
#include "menubar/app/SetupWindow.h"
#include "menubar/app/TrayFixture.h"
#include "menubar/app/TrayHost.h"
#include "platform/apps/DesktopEntries.h"

namespace corvane::menubar {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::TrayFixture;
using testing::expectMatchesReference;
using testing::expectNoTextCutOrOverflowing;
using testing::settledGrab;

// A name that no item carries counts as not shown, so an `EXPECT_FALSE` on this also passes when
// an item is renamed or missing. An item under a hidden parent counts as hidden too, because Qt's
// `isVisible()` takes the ancestors into account.
bool shown(QQuickItem* root, const char* objectName) {
  QQuickItem* item = root->findChild<QQuickItem*>(objectName);
  return item != nullptr && item->isVisible();
}

// The test assigns the fake's status directly, so each changed expectation depends on the screen
// asking the service again. Two occasions are checked: activation while the screen is open, and
// opening the screen anew.
TEST(SettingsScreen, ReadsTheLoginItemWhenShownAndWhenTheApplicationBecomesActive) {
  TrayFixture f("ok");
  f.loginItem.currentStatus = kLoginItemRequiresApproval;
  f.tray->start();
  auto& panel = f.tray->panel();
  panel.toggleSettings();
  SettingsScreen* screen = panel.settingsScreen();
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->toggleOn());
  EXPECT_TRUE(screen->showApproval());

  f.loginItem.currentStatus = kLoginItemEnabled;  // approved in the system's settings
  f.tray->applicationActivated();
  EXPECT_FALSE(screen->showApproval());
  EXPECT_TRUE(screen->toggleOn());

  panel.toggleSettings();  // back to the main screen: the screen is let go
  EXPECT_EQ(panel.settingsScreen(), nullptr);
  // `screen` must not be used from here on. The status changes while no settings screen exists,
  // and the last one read was "enabled", so the toggle can be off below only if the new screen
  // reads it for itself.
  f.loginItem.currentStatus = kLoginItemNotFound;
  panel.toggleSettings();
  EXPECT_FALSE(panel.settingsScreen()->toggleOn());  // read again as it comes on screen
}

// The toggle follows what the service reports after a call, not what the user asked for. The fake
// is therefore told beforehand both whether to refuse and which status to report afterwards.
TEST(SettingsScreen, TheToggleShowsTheStateTheServiceReportsAfterEachChange) {
  TrayFixture f("ok");
  f.tray->start();
  f.tray->panel().toggleSettings();
  SettingsScreen& screen = *f.tray->panel().settingsScreen();

  f.loginItem.registerError = "refused";
  f.loginItem.statusAfterRegister = kLoginItemNotRegistered;
  screen.setLaunchAtLogin(true);
  EXPECT_FALSE(screen.toggleOn());  // refused: off again, no message

  // Without clearing the error the second attempt would be refused like the first, and the
  // approval state could not be reached.
  f.loginItem.registerError.reset();
  f.loginItem.statusAfterRegister = kLoginItemRequiresApproval;
  screen.setLaunchAtLogin(true);
  EXPECT_TRUE(screen.toggleOn());
  EXPECT_TRUE(screen.showApproval());
  screen.openLoginItems();
  screen.setLaunchAtLogin(false);
  EXPECT_FALSE(screen.toggleOn());
  EXPECT_FALSE(screen.showApproval());
  // The whole journal is compared, order included. The refused attempt is recorded as well, hence
  // two "register" entries before the settings page is opened and the item is unregistered.
  EXPECT_EQ(f.loginItem.journal, (std::vector<std::string>{"register", "register", "loginItems", "unregister"}));
}

// The same state is checked twice, on the screen object and on the items in the panel's view, so a
// broken link between the two shows up as well.
TEST(SettingsScreen, TheDiskRowFollowsTheStatusModelAndTheLinksOpenTheSite) {
  TrayFixture f;
  f.probes.access = false;
  f.tray->start();
  // The panel is shown and turned to its settings before the items are looked up, because they are
  // found through the root of the panel's view.
  f.tray->host().showPanel();
  auto& panel = f.tray->panel();
  panel.toggleSettings();
  SettingsScreen& screen = *panel.settingsScreen();
  QQuickItem* root = f.tray->host().panelView().rootObject();
  EXPECT_FALSE(screen.hasDiskAccess());
  EXPECT_TRUE(shown(root, "grantAccess"));
  EXPECT_FALSE(shown(root, "accessGranted"));

  screen.grantAccess();
  EXPECT_TRUE(f.tray->setupWindow().isVisible());

  f.probes.access = true;  // granted: seen once the status model has refreshed
  // Asking the screen does not probe. It still gives the answer of the last refresh, although the
  // probe would now say yes.
  EXPECT_FALSE(screen.hasDiskAccess());
  f.tray->status().refresh();
  EXPECT_TRUE(screen.hasDiskAccess());
  // Lets pending events run, so that a change delivered through the event loop has reached the
  // rows before they are looked at.
  QCoreApplication::processEvents();
  EXPECT_TRUE(shown(root, "accessGranted"));
  EXPECT_FALSE(shown(root, "grantAccess"));

  screen.openSupport();
  screen.openPrivacy();
  EXPECT_EQ(f.journal, (std::vector<std::string>{"openUrl https://corvane.app/support",
                                                 "openUrl https://corvane.app/privacy"}));
}

// The screen with the real autostart entry of a scratch configuration.
TEST(SettingsScreen, SwitchesTheAutostartEntryOnAndOff) {
  // Declared first and so destroyed last: the folder outlives everything that may still use the
  // entry in it.
  ScratchDir dir;
  TrayFixture f("ok");
  // The program's path has a space in it on purpose, to test the quoting of the Exec line. This
  // object is declared after the fixture and is therefore destroyed before it, which is why the
  // controller using it has to be reset by hand at the end of the test.
  AutostartLoginItem autostart(platform::AutostartEntry(dir / "autostart", "corvanehelper.desktop"),
                               "/opt/corvane helper/CorvaneHelper", "Corvane Helper", f.urls);
  // Drops the fixture's own controller first. Assignment alone would build the new one while the
  // old one was still alive on the same fakes.
  f.tray.reset();
  f.tray = std::make_unique<TrayController>(TrayDependencies{
      .defaults = f.defaults, .groupSuite = f.groupSuite, .probes = f.probes, .mainApp = f.mainApp,
      .urls = f.urls, .memory = f.memory, .volumes = f.volumes, .homeFolder = "/home/test",
      .summaryFilePath = "/nonexistent", .clock = f.clock, .theme = f.theme, .notifications = f.notifications,
      .notices = &f.notices, .shortVersion = std::string("1.0"), .language = "en", .numberLocale = {}, .motion = f.motion,
      .quit = [] {}, .workspace = f.workspace, .footprints = f.footprints, .helper = {},
      .loginItem = autostart});
  f.tray->start();
  f.tray->panel().toggleSettings();
  SettingsScreen& screen = *f.tray->panel().settingsScreen();
  EXPECT_FALSE(screen.toggleOn());
  screen.setLaunchAtLogin(true);
  EXPECT_TRUE(screen.toggleOn());
  const auto entry = platform::readDesktopEntry(dir / "autostart/corvanehelper.desktop", "en");
  ASSERT_TRUE(entry);
  // One element means the path was quoted. Unquoted, it would be read as two, "/opt/corvane" and
  // "helper/CorvaneHelper".
  EXPECT_EQ(entry->exec, std::vector<std::string>{"/opt/corvane helper/CorvaneHelper"});
  screen.setLaunchAtLogin(false);
  EXPECT_FALSE(screen.toggleOn());
  // Switching off removes the file; an entry that stayed behind marked as disabled would fail
  // here.
  EXPECT_FALSE(fs::exists(dir / "autostart/corvanehelper.desktop"));
  f.tray.reset();  // before the login item it was given
}

// One state of the screen to photograph. The name goes into both the picture's file name and the
// test's name.
struct Shot {
  const char* name;
  int status;
  bool access;
};

class SettingsScreenshot : public ::testing::TestWithParam<std::tuple<Shot, const char*, const char*>> {};

// The expected rows are worked out from the shot itself, so a new shot needs no new checks, only
// its reference pictures.
TEST_P(SettingsScreenshot, RendersTheSettingsScreen) {
  const auto& [shot, appearance, language] = GetParam();
  TrayFixture::Options options;
  options.appearance = appearance;
  options.language = language;
  TrayFixture f(options);
  // Set between construction and `start()`, so that the tray meets these values from its first
  // reading on.
  f.probes.access = shot.access;
  f.loginItem.currentStatus = shot.status;
  f.tray->start();
  f.tray->host().showPanel();
  f.tray->panel().toggleSettings();
  QQuickView& view = f.tray->host().panelView();
  const QImage image = settledGrab(view);
  EXPECT_EQ(image.width(), 300);
  QQuickItem* root = view.rootObject();
  expectNoTextCutOrOverflowing(root);
  EXPECT_EQ(shown(root, "approvalRow"), shot.status == kLoginItemRequiresApproval);
  // Checked as a pair: exactly one of the two disk-access rows may show, whichever way the shot
  // goes.
  EXPECT_EQ(shown(root, "accessGranted"), shot.access);
  EXPECT_EQ(shown(root, "grantAccess"), !shot.access);
  EXPECT_TRUE(shown(root, "supportLink"));
  EXPECT_TRUE(shown(root, "privacyLink"));
  // For example "settings-approval-dark-ru". Changing a shot's name, or the order of these parts,
  // makes the test look for another reference file.
  expectMatchesReference(image, QStringLiteral("settings-%1-%2-%3").arg(shot.name, appearance, language));
}

// The Russian suite picks its shots by index, so inserting or reordering entries changes which
// ones it renders.
const Shot kShots[] = {
    {"disabled", kLoginItemNotRegistered, false},
    {"enabled", kLoginItemEnabled, true},
    {"approval", kLoginItemRequiresApproval, true},
};

// Gives for example "approval_dark_ru". GoogleTest accepts only letters, digits and underscores
// here, so a shot name with a hyphen would have to be converted first.
std::string shotName(const ::testing::TestParamInfo<std::tuple<Shot, const char*, const char*>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param) + "_" + std::get<2>(info.param);
}

// Three shots in two appearances make six pictures.
INSTANTIATE_TEST_SUITE_P(English, SettingsScreenshot,
                         ::testing::Combine(::testing::ValuesIn(kShots), ::testing::Values("light", "dark"),
                                            ::testing::Values("en")),
                         shotName);
// Two shots in two appearances make four pictures; "enabled" is rendered in English only.
INSTANTIATE_TEST_SUITE_P(Russian, SettingsScreenshot,
                         ::testing::Combine(::testing::Values(kShots[0], kShots[2]),
                                            ::testing::Values("light", "dark"), ::testing::Values("ru")),
                         shotName);

}  // namespace
}  // namespace corvane::menubar
