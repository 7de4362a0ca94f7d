// The setup window: when it opens by itself, that there is one at most, how
// it closes and what that records, its buttons, the dragged icon, and its
// pictures.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlProperty>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>
#include <fstream>
#include <thread>

#include <gio/gio.h>

#include "menubar/app/DesktopMotion.h"
#include "menubar/app/PanelController.h"
#include "menubar/app/Screenshots.h"
#include "menubar/app/SetupWindow.h"
#include "menubar/app/TrayFixture.h"
#include "menubar/app/TrayHost.h"

namespace corvane::menubar {
namespace {

using testing::TrayFixture;
using testing::expectMatchesReference;
using testing::expectNoTextCutOrOverflowing;
using testing::settledGrab;

// The desktop interface settings, when their schema is installed.
GSettings* desktopInterfaceSettings() {
  // GLib gives null here when it finds no compiled schemas at all, so the lookup below is guarded.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  // Looked up by hand because `g_settings_new()` ends the program when the schema is missing,
  // whereas this lookup returns null and lets the test be skipped. TRUE extends the search to the
  // parent sources.
  GSettingsSchema* schema =
      source != nullptr ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
  if (schema == nullptr) return nullptr;
  // The null backend and path stand for the default backend and the schema's own path. The
  // settings object keeps its own reference to the schema, so ours can be released next; the
  // caller has to unref the returned object.
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
  g_settings_schema_unref(schema);
  return settings;
}

// Empty when the key was never written. Comparing the result with `true` therefore fails both for
// a missing key and for a stored false.
std::optional<bool> firstLaunchCompleted(TrayFixture& f) {
  return f.defaults.flag(defaults_keys::hasCompletedFirstLaunch);
}

// Closes the window the way its title bar's close button does.
void closeByTitleBar(SetupWindowController& setup) {
  // A failed ASSERT leaves only this helper; the calling test carries on after it.
  ASSERT_NE(setup.window(), nullptr);
  setup.window()->close();
  // Callers ask `hasWindow()` straight away, so whatever the close has queued must run first.
  QCoreApplication::processEvents();
}

// Start, activation and opening the panel can each open the window while the first launch is not
// completed. The test runs through them before and after completion and counts the windows built.
TEST(SetupWindow, OpensByItselfUntilTheFirstLaunchIsCompleted) {
  TrayFixture::Options options;
  options.firstLaunch = true;
  TrayFixture f(options);
  SetupWindowController& setup = f.tray->setupWindow();
  int built = 0;
  // Connected before `start()`, which already builds the first window; connected later, the count
  // would be one short.
  QObject::connect(&setup, &SetupWindowController::windowBuilt, [&] { ++built; });
  f.tray->start();  // the start counts as the first activation
  EXPECT_TRUE(setup.isVisible());
  f.tray->applicationActivated();  // already visible: nothing more
  f.tray->host().showPanel();
  EXPECT_EQ(built, 1);

  closeByTitleBar(setup);
  EXPECT_EQ(firstLaunchCompleted(f), true);
  EXPECT_FALSE(setup.hasWindow());
  f.tray->applicationActivated();
  // The panel is still open from above. Hiding it first makes the next `showPanel()` a real
  // opening.
  f.tray->host().hidePanel();
  f.tray->host().showPanel();
  EXPECT_FALSE(setup.hasWindow());

  // On request it still opens, in a new window.
  setup.show();
  EXPECT_TRUE(setup.isVisible());
  EXPECT_EQ(built, 2);
}

// Dismissing the window with its button counts as completing the first launch, just as closing it
// by the title bar does. A second controller on the same fakes plays the next launch.
TEST(SetupWindow, NotNowOnTheFirstLaunchKeepsItAwayAtTheNextLaunch) {
  TrayFixture::Options options;
  options.firstLaunch = true;
  TrayFixture f(options);
  f.tray->start();
  ASSERT_TRUE(f.tray->setupWindow().isVisible());
  f.tray->setupWindow().screen()->notNow();
  QCoreApplication::processEvents();
  EXPECT_FALSE(f.tray->setupWindow().hasWindow());
  EXPECT_EQ(firstLaunchCompleted(f), true);

  // The next launch reads the same settings.
  f.tray.reset();
  AbsentNotificationService notices;
  f.tray = std::make_unique<TrayController>(TrayDependencies{
      .defaults = f.defaults, .groupSuite = f.groupSuite, .probes = f.probes, .mainApp = f.mainApp,
      .urls = f.urls, .memory = f.memory, .volumes = f.volumes, .homeFolder = "/home/test",
      .summaryFilePath = "/nonexistent", .clock = f.clock, .theme = f.theme, .notifications = f.notifications,
      .notices = &notices, .shortVersion = std::string("1.0"), .language = "en", .numberLocale = {},
      .motion = f.motion, .quit = [] {}, .workspace = f.workspace, .footprints = f.footprints,
      .helper = {}, .loginItem = f.loginItem});
  // Start and activation, which opened the window on a first launch, must now both leave it
  // closed.
  f.tray->start();
  f.tray->applicationActivated();
  EXPECT_FALSE(f.tray->setupWindow().hasWindow());
}

// Repeated requests, by call or by link, lead to the same window; its title, buttons, size and
// place are checked on that one.
TEST(SetupWindow, IsOneTitledWindowFourHundredTwentyWideAndCentred) {
  TrayFixture f;
  f.tray->start();
  SetupWindowController& setup = f.tray->setupWindow();
  int built = 0;
  QObject::connect(&setup, &SetupWindowController::windowBuilt, [&] { ++built; });
  setup.show();
  setup.show();  // brought forward only
  // The second link differs only in case, so it checks that links are matched without regard to
  // it.
  f.tray->openLinks({"corvanehelper://setup", "CORVANEHELPER://SETUP"});
  // An opening that was only queued would otherwise escape the count below.
  QCoreApplication::processEvents();
  EXPECT_EQ(built, 1);

  QQuickView* window = setup.window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->title(), "Corvane Helper");
  // In Qt `CustomizeWindowHint` switches the default title bar hints off, leaving those set
  // explicitly. That is why the absent buttons are checked along with the present ones.
  const Qt::WindowFlags flags = window->flags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));  // only the buttons asked for
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  // Called for its waiting, not for the picture: the sizes below hold only once the window has
  // taken its content's size.
  settledGrab(*window);
  EXPECT_EQ(window->width(), kSetupWindowWidth);
  EXPECT_EQ(window->minimumSize(), window->maximumSize());  // not resizable
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // One pixel of tolerance is for integer rounding. On an area 801 wide starting at 0 the centre
  // is 400, while a window 420 wide placed at 190 ends at 609 and has its centre at 399.
  EXPECT_LE(std::abs(window->geometry().center().x() - area.center().x()), 1);
}

// Minimised is not visible: until the first launch is completed, opening the
// panel and activating the application bring the window back.
TEST(SetupWindow, AMinimisedWindowComesBackOnThePanelAndOnActivation) {
  TrayFixture::Options options;
  options.firstLaunch = true;
  TrayFixture f(options);
  SetupWindowController& setup = f.tray->setupWindow();
  int built = 0;
  QObject::connect(&setup, &SetupWindowController::windowBuilt, [&] { ++built; });
  f.tray->start();
  ASSERT_TRUE(setup.isVisible());
  // Kept so that the pointer can be compared later, proving that the same window came back and not
  // a new one.
  QQuickView* window = setup.window();
  // Captures `window` by reference, so after the variable is pointed at a new window further down,
  // the same lambda minimises that one.
  auto minimise = [&] {
    window->setWindowStates(Qt::WindowMinimized);
    // The window system may report the new state only later, so it is waited for before visibility
    // is judged.
    ASSERT_TRUE(TrayFixture::processUntil([&] { return window->windowStates().testFlag(Qt::WindowMinimized); }));
    EXPECT_FALSE(setup.isVisible());
  };

  minimise();
  f.tray->host().showPanel();  // the panel's content appears
  EXPECT_TRUE(TrayFixture::processUntil([&] { return !window->windowStates().testFlag(Qt::WindowMinimized); }));
  EXPECT_TRUE(setup.isVisible());

  minimise();
  f.tray->applicationActivated();
  EXPECT_TRUE(TrayFixture::processUntil([&] { return !window->windowStates().testFlag(Qt::WindowMinimized); }));
  EXPECT_TRUE(setup.isVisible());

  // The setup link restores it too, and never builds a second window.
  minimise();
  f.tray->openLinks({"corvanehelper://setup"});
  EXPECT_TRUE(TrayFixture::processUntil([&] { return setup.isVisible(); }));
  EXPECT_EQ(setup.window(), window);
  EXPECT_EQ(built, 1);

  // Once the first launch is completed, a minimised window stays so.
  closeByTitleBar(setup);
  setup.show();
  // The old pointer belongs to the window just closed and must not be used any more; `show()` has
  // built another.
  window = setup.window();
  minimise();
  // The triggers that restored the window before are repeated, and pending events run, before the
  // state is checked. This way a late restore would be noticed too.
  f.tray->host().hidePanel();
  f.tray->host().showPanel();
  f.tray->applicationActivated();
  QCoreApplication::processEvents();
  EXPECT_TRUE(window->windowStates().testFlag(Qt::WindowMinimized));
}

// The desktop's own setting, read live from GSettings (the tests keep it in
// memory): with animations off the switch is on and still, switched back on
// it flips again, and off once more it is on at once.
TEST(SetupWindow, TheSwitchPreviewFollowsTheDesktopsReduceMotionSetting) {
  // Drives the real setting object instead of the fixture's own, and follows one change in each
  // direction through the setup screen and the panel.
  GSettings* desktop = desktopInterfaceSettings();
  if (desktop == nullptr) GTEST_SKIP() << "the desktop interface schema is not installed";
  // Written before the setting object exists, so the first assertion tests its initial reading;
  // later writes test that it notices changes.
  g_settings_set_boolean(desktop, "enable-animations", FALSE);
  // Declared before the fixture, which gets a pointer to it, so that it is destroyed after the
  // fixture.
  DesktopMotionSetting motion;
  ASSERT_TRUE(motion.reduceMotion());

  TrayFixture::Options options;
  options.motionSetting = &motion;
  TrayFixture f(options);
  f.probes.access = false;
  f.tray->start();
  SetupWindowController& setup = f.tray->setupWindow();
  setup.show();
  SetupScreen& screen = *setup.screen();
  EXPECT_TRUE(screen.switchOn());
  EXPECT_FALSE(screen.animated());
  // Longer than one whole turn of the loop (1.4 s off, 2.4 s on).
  bool moved = false;
  // The condition never becomes true, so this runs for the full 4200 ms and looks at the switch
  // again and again. One turn takes 1.4 + 2.4 = 3.8 s, which leaves 0.4 s to spare.
  TrayFixture::processUntil([&] {
    moved = moved || !screen.switchOn();
    return false;
  }, 4200);
  EXPECT_FALSE(moved);

  g_settings_set_boolean(desktop, "enable-animations", TRUE);
  ASSERT_TRUE(TrayFixture::processUntil([&] { return !motion.reduceMotion(); }));
  EXPECT_TRUE(screen.animated());
  // The switch starts out on, so its first off phase must come within one turn of 3.8 s; 5000 ms
  // allows for that.
  EXPECT_TRUE(TrayFixture::processUntil([&] { return !screen.switchOn(); }, 5000));

  g_settings_set_boolean(desktop, "enable-animations", FALSE);
  ASSERT_TRUE(TrayFixture::processUntil([&] { return motion.reduceMotion(); }));
  // No events run after the wait. The switch has to be on already, whichever phase the loop was
  // stopped in.
  EXPECT_TRUE(screen.switchOn());
  EXPECT_FALSE(screen.animated());

  // The panel reads the same setting: a page change is immediate.
  f.defaults.setText(defaults_keys::menuScenario, "multi");
  // Refreshed after the key is written, so that the status model takes up the scenario whose pages
  // are turned below.
  f.tray->status().refresh();
  f.tray->host().showPanel();
  f.tray->panel().goToPage(1);
  // Checked without running events in between: with reduced motion the page has to change within
  // the call itself.
  EXPECT_EQ(f.tray->panel().currentPage(), 1);
  EXPECT_FALSE(f.tray->panel().animated());
  g_settings_set_boolean(desktop, "enable-animations", TRUE);
  ASSERT_TRUE(TrayFixture::processUntil([&] { return !motion.reduceMotion(); }));
  f.tray->panel().goToPage(2);
  EXPECT_EQ(f.tray->panel().currentPage(), 1);  // a turn of the main queue later, animated
  EXPECT_TRUE(TrayFixture::processUntil([&] { return f.tray->panel().currentPage() == 2; }));
  EXPECT_TRUE(f.tray->panel().animated());
  // Gives back the reference that `desktopInterfaceSettings()` handed over.
  g_object_unref(desktop);
}

// Without the helper's desktop entry its windows and its autostart entry
// use the display name of its resources, not its file name.
TEST(HelperIdentity, TheEntrysNameElseTheShippedDisplayName) {
  // An empty folder stands for a system where the entry is not installed; both languages then give
  // the same name.
  testing::ScratchDir folder;
  EXPECT_EQ(ownIdentity({folder.path()}, "en").displayName, "Corvane Helper");
  EXPECT_EQ(ownIdentity({folder.path()}, "ru").displayName, "Corvane Helper");
  // The stream is a temporary and closes at the end of the statement, so the text is on disk
  // before it is read. There is no `Name[en]`, which makes English fall back to the plain `Name`.
  std::ofstream(folder / "corvanehelper.desktop")
      << "[Desktop Entry]\nType=Application\nName=Helper\nName[ru]=Помощник\nExec=CorvaneHelper\n";
  EXPECT_EQ(ownIdentity({folder.path()}, "en").displayName, "Helper");
  EXPECT_EQ(ownIdentity({folder.path()}, "ru").displayName, "Помощник");
}

// The window can be asked for from outside in two ways, by notification and by link. Links that
// merely resemble the right one must do nothing.
TEST(SetupWindow, TheSetupNotificationAndTheSetupLinkShowIt) {
  TrayFixture f;
  f.tray->start();
  SetupWindowController& setup = f.tray->setupWindow();
  // Each link is wrong in its own way: a web address with the right path, another scheme, and the
  // right scheme with another target.
  f.tray->openLinks({"https://example.org/setup", "corvane://smart-scan", "corvanehelper://settings"});
  QCoreApplication::processEvents();
  EXPECT_FALSE(setup.hasWindow());

  std::thread poster([&] { f.notifications.post(platform::notifications::openSetup); });
  // Joined first, so the post is known to be complete. That the window is still missing then shows
  // that the main thread's event loop does the work.
  poster.join();
  EXPECT_FALSE(setup.hasWindow());  // shown on the main thread, not the poster's
  EXPECT_TRUE(TrayFixture::processUntil([&] { return setup.isVisible(); }));
  closeByTitleBar(setup);

  // With three slashes "setup" is the path of the link, with two it is the host. Both forms must
  // open the window.
  f.tray->openLinks({"corvanehelper:///setup"});
  EXPECT_TRUE(TrayFixture::processUntil([&] { return setup.isVisible(); }));
}

// Access comes from the probe unless the debug key holds a value it recognises. The probe is set
// to the opposite answer wherever the key is meant to decide, so the source of each result is
// clear.
TEST(SetupWindow, ShowsAccessAsProbedOrAsTheDebugKeySaysAndFollowsActivation) {
  TrayFixture f;
  f.probes.access = false;
  f.tray->start();
  SetupWindowController& setup = f.tray->setupWindow();
  setup.show();
  EXPECT_FALSE(setup.screen()->ready());

  f.probes.access = true;  // granted in the system's settings meanwhile
  f.tray->applicationActivated();
  EXPECT_TRUE(setup.screen()->ready());

  f.probes.access = false;
  f.defaults.setText(defaults_keys::setupAccess, "granted");
  // Remembered to show that with the key set the probe is not merely overruled but not asked at
  // all.
  const int probes = f.probes.accessProbes;
  f.tray->applicationActivated();
  EXPECT_TRUE(setup.screen()->ready());
  EXPECT_EQ(f.probes.accessProbes, probes);
  // The value is matched with its case, so this one is not recognised and the probe's "no" counts
  // again.
  f.defaults.setText(defaults_keys::setupAccess, "Granted");
  f.tray->applicationActivated();
  EXPECT_FALSE(setup.screen()->ready());
  f.defaults.remove(defaults_keys::setupAccess);
  f.probes.access = true;
  f.tray->applicationActivated();
  EXPECT_TRUE(setup.screen()->ready());
}

// Two states are walked through: no access and no application, where the buttons lead elsewhere
// and the window stays, then both present, where opening the application also closes the window.
TEST(SetupWindow, TheButtonsOpenWhatTheySayAndCloseAsTheySay) {
  TrayFixture f;
  f.probes.access = false;
  f.probes.installed = false;
  f.tray->start();
  SetupWindowController& setup = f.tray->setupWindow();
  setup.show();
  ASSERT_TRUE(setup.screen()->showInstallRow());
  setup.screen()->openSettings();
  EXPECT_EQ(f.probes.paneOpened, 1);
  setup.screen()->openDownload();
  EXPECT_EQ(f.journal, std::vector<std::string>{"openUrl https://corvane.app"});
  // A close that had only been queued would take effect here, before the window is checked.
  QCoreApplication::processEvents();
  EXPECT_TRUE(setup.isVisible());  // neither closes the window

  f.probes.access = true;
  f.probes.installed = true;
  // The changed probes are noticed only when the application becomes active, as after a trip to
  // the system's settings.
  f.tray->applicationActivated();
  ASSERT_TRUE(setup.screen()->showOpenCorvane());
  setup.screen()->openCorvane();
  QCoreApplication::processEvents();
  EXPECT_EQ(f.journal.back(), "open");
  EXPECT_FALSE(setup.hasWindow());
  // Leaving by this button completes the first launch too, like "not now" and the title bar.
  EXPECT_EQ(firstLaunchCompleted(f), true);
}

// What is dropped elsewhere is a file URL, so the space in the path must arrive as %20.
TEST(SetupWindow, TheIconDragsTheHelpersProgramAsAFile) {
  TrayFixture f;
  f.probes.access = false;
  f.tray->start();
  SetupWindowController& setup = f.tray->setupWindow();
  setup.show();
  QQuickItem* icon = setup.window()->rootObject()->findChild<QQuickItem*>("dragIcon");
  ASSERT_NE(icon, nullptr);
  // `Drag` is an attached property. `QQmlProperty` can resolve its name only with the context of
  // the item, where the QML imports are known.
  QQmlContext* context = qmlContext(icon);
  const QVariantMap mime = QQmlProperty(icon, "Drag.mimeData", context).read().toMap();
  EXPECT_EQ(mime.value("text/uri-list").toString(), "file:///opt/corvane%20helper/CorvaneHelper");
  EXPECT_EQ(QQmlProperty(icon, "Drag.dragType", context).read().toInt(), 1);  // automatic: a real drag
  EXPECT_EQ(setup.screen()->appFileName(), "CorvaneHelper");
}

// One state of the window to photograph. Names may contain hyphens: file names keep them and test
// names have them replaced.
struct Shot {
  const char* name;
  bool access;
  bool installed;
  bool reduceMotion;  // with it the preview switch is on and still
};

class SetupScreenshot : public ::testing::TestWithParam<std::tuple<Shot, const char*, const char*>> {};

// Renders each state with the preview switch standing still, since a moving one would give a
// different picture on each run.
TEST_P(SetupScreenshot, RendersTheSetupWindow) {
  const auto& [shot, appearance, language] = GetParam();
  TrayFixture::Options options;
  options.appearance = appearance;
  options.language = language;
  options.reduceMotion = shot.reduceMotion;
  TrayFixture f(options);
  f.probes.access = shot.access;
  f.probes.installed = shot.installed;
  f.tray->start();
  SetupWindowController& setup = f.tray->setupWindow();
  setup.show();
  setup.screen()->preview().stop();  // held where it is: off, or on with reduce motion
  QQuickView& window = *setup.window();
  const QImage image = settledGrab(window);
  EXPECT_EQ(image.width(), kSetupWindowWidth);
  expectNoTextCutOrOverflowing(window.rootObject());
  QQuickItem* knob = window.rootObject()->findChild<QQuickItem*>("previewKnob");
  ASSERT_NE(knob, nullptr);
  if (!shot.access) {
    // The knob rests at 2 when off and at 18 when on. An exact comparison works because the
    // preview has been stopped; with access granted the position is not checked.
    EXPECT_EQ(knob->x(), shot.reduceMotion ? 18 : 2);
  }
  // For example "setup-switch-on-dark-ru", the name of the reference file.
  expectMatchesReference(image, QStringLiteral("setup-%1-%2-%3").arg(shot.name, appearance, language));
}

// The Russian suite takes entries 1, 2 and 3 by index, so keep the order or adjust the indices
// there.
const Shot kShots[] = {
    {"needs-access", false, true, false},
    {"needs-access-install", false, false, false},
    {"switch-on", false, true, true},
    {"ready", true, true, false},
    {"ready-no-open", true, false, false},
};

std::string shotName(const ::testing::TestParamInfo<std::tuple<Shot, const char*, const char*>>& info) {
  std::string name = std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param) + "_" +
                     std::get<2>(info.param);
  // GoogleTest allows no hyphens in test names: "needs-access-install" in light English becomes
  // "needs_access_install_light_en".
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

// Five states in two appearances make ten pictures.
INSTANTIATE_TEST_SUITE_P(English, SetupScreenshot,
                         ::testing::Combine(::testing::ValuesIn(kShots), ::testing::Values("light", "dark"),
                                            ::testing::Values("en")),
                         shotName);
// Three states in two appearances make six pictures: the install row, the switch held on, and the
// ready state.
INSTANTIATE_TEST_SUITE_P(Russian, SetupScreenshot,
                         ::testing::Combine(::testing::Values(kShots[1], kShots[2], kShots[3]),
                                            ::testing::Values("light", "dark"), ::testing::Values("ru")),
                         shotName);

}  // namespace
}  // namespace corvane::menubar
