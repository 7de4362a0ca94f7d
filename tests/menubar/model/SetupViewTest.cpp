/*
 * Exercises the setup window's logic without a window: whether access is reported, whether the
 * window opens by itself, what the view model reads and triggers, and what presentSetup makes of
 * its state. The view model's callbacks write to a journal, so the order of calls can be compared
 * as well as their effect. A model holds placeholder values until refreshStatus runs, so the tests
 * refresh before they present. The switch preview runs on a manual scheduler, where time passes
 * only through advance.
 */
#include "menubar/model/SetupView.h"

#include <gtest/gtest.h>

#include "menubar/FakeServices.h"

namespace corvane::menubar {
namespace {

using namespace std::chrono_literals;

TEST(SetupAccessProbe, AStoredTextDecidesWithoutProbing) {
  struct Row {
    std::optional<std::string> stored;  // a text under the debug key
    bool storeFlagInstead;
    bool probe;
    bool expected;
    bool probes;
  };
  // Only the exact lower-case text grants access. "Granted" and the empty text are answers too:
  // both mean no access, although the probe in those rows would say yes.
  const Row rows[] = {
      {"granted", false, false, true, false},
      {"Granted", false, true, false, false},
      {"denied", false, true, false, false},
      {"", false, true, false, false},
      {std::nullopt, false, true, true, true},
      {std::nullopt, false, false, false, true},
      {std::nullopt, true, true, true, true},  // not a text: the real probe
  };
  for (const auto& row : rows) {
    InMemoryDefaults defaults;
    testing::FakeProbes probes;
    probes.access = row.probe;
    if (row.stored) defaults.setText(defaults_keys::setupAccess, *row.stored);
    if (row.storeFlagInstead) defaults.setFlag(defaults_keys::setupAccess, true);
    EXPECT_EQ(setupAccessProbe(defaults, probes), row.expected) << row.stored.value_or("(none)");
    // Counting the calls shows that a stored text keeps the probe from running at all, rather than
    // overruling its result afterwards.
    EXPECT_EQ(probes.accessProbes, row.probes ? 1 : 0) << row.stored.value_or("(none)");
  }
}

TEST(SetupWindowOpening, OnlyUntilTheFirstLaunchIsCompletedAndNeverTwice) {
  InMemoryDefaults defaults;
  // A store without the flag counts as a first launch not yet completed, the same as the stored
  // false further down.
  EXPECT_TRUE(shouldShowSetupAutomatically(defaults, false));
  // The second argument alone is enough to keep the window closed while the first launch is still
  // open.
  EXPECT_FALSE(shouldShowSetupAutomatically(defaults, true));
  defaults.setFlag(defaults_keys::hasCompletedFirstLaunch, false);
  EXPECT_TRUE(shouldShowSetupAutomatically(defaults, false));
  markFirstLaunchCompleted(defaults);
  EXPECT_EQ(defaults.flag(defaults_keys::hasCompletedFirstLaunch), true);
  EXPECT_FALSE(shouldShowSetupAutomatically(defaults, false));
}

class SetupViewModelTest : public ::testing::Test {
 protected:
  // The initialisers are positional, so they must stay in the member order of
  // HelperSetupConfiguration. The callbacks capture the fixture and read access_, installed_ and
  // guidance_ when called, which lets a test change them after the model is made and see the
  // change at the next refresh.
  HelperSetupConfiguration configuration() {
    return {[this] {
              journal_.push_back("access");
              return access_;
            },
            [this] {
              journal_.push_back("installed");
              return installed_;
            },
            "/opt/corvane helper/CorvaneHelper.bin",
            "Corvane Helper",
            [this] { journal_.push_back("settings"); },
            [this] { journal_.push_back("download"); },
            [this] { journal_.push_back("corvane"); },
            [this] {
              journal_.push_back("guidance");
              return guidance_;
            }};
  }
  HelperSetupViewModel make() {
    return HelperSetupViewModel(configuration(), [this] { journal_.push_back("close"); });
  }
  std::vector<std::string> journal_;
  bool access_ = false;
  bool installed_ = true;
  AccessGuidance guidance_;
};

TEST_F(SetupViewModelTest, RefreshReadsInstalledThenAccessAndTheButtonsEndAsTold) {
  auto model = make();
  EXPECT_FALSE(model.hasAccess());  // until the first refresh: needs access,
  EXPECT_TRUE(model.corvaneInstalled());  // main application taken as installed
  access_ = true;
  installed_ = false;
  model.refreshStatus();
  EXPECT_EQ(journal_, (std::vector<std::string>{"installed", "access"}));  // granted: no guidance asked
  EXPECT_TRUE(model.hasAccess());
  EXPECT_FALSE(model.corvaneInstalled());

  journal_.clear();
  model.openSettings();  // leaves the window open
  model.openDownload();
  model.notNow();
  model.close();
  model.openCorvane();
  // Three calls end in "close": notNow, close and openCorvane. The last one starts the main
  // application first and closes afterwards, while settings and download leave no "close" behind
  // them.
  EXPECT_EQ(journal_, (std::vector<std::string>{"settings", "download", "close", "close", "corvane", "close"}));
}

TEST_F(SetupViewModelTest, EachStateShowsItsOwnRowsAndButtons) {
  const Localizer texts(StringTable::parse(R"({"helper_setup2.not_now": "Not Now"})", "en"), std::nullopt);
  struct Row {
    bool access, installed;
    bool ready, installRow, openCorvane;
  };
  // The install row needs both to be missing. With access but no main application, the last row,
  // the view is ready and shows neither the install row nor the button that opens the application.
  for (const Row& row : {Row{false, true, false, false, false}, Row{false, false, false, true, false},
                         Row{true, true, true, false, true}, Row{true, false, true, false, false}}) {
    access_ = row.access;
    installed_ = row.installed;
    auto model = make();
    model.refreshStatus();
    const auto p = presentSetup(model, texts);
    EXPECT_EQ(p.ready, row.ready);
    EXPECT_EQ(p.showInstallRow, row.installRow);
    EXPECT_EQ(p.showOpenCorvane, row.openCorvane);
    EXPECT_EQ(p.notNow, "Not Now");
    EXPECT_EQ(p.appName, "Corvane Helper");
    // The file name is the last component of the configured path with its extension kept; the
    // space in the folder name does not disturb it.
    EXPECT_EQ(p.appFileName, "CorvaneHelper.bin");
  }
}

// Where nothing on the desktop can grant access, the needs-access layout
// says how it is granted instead of offering "Open Settings"; once access
// is there, what was said is gone.
TEST_F(SetupViewModelTest, WithoutSettingsToOpenTheViewSaysHowAccessIsGranted) {
  // Each format takes the guidance's identifier in place of %@, while the home permissions text
  // has no placeholder and is shown as it stands.
  const Localizer texts(StringTable::parse(R"({
    "helper_setup2.open_settings": "Open Settings",
    "helper_setup2.linux_flatpak_format": "flatpak override --user --filesystem=home %@",
    "helper_setup2.linux_snap_format": "snap %@",
    "helper_setup2.linux_apparmor_format": "profile %@",
    "helper_setup2.linux_home_permissions": "home permissions"})", "en"),
                        std::nullopt);
  using Kind = AccessGuidance::Kind;
  struct Row {
    AccessGuidance guidance;
    bool button;
    std::string text;
  };
  // A flatpak without a known id still gives a complete command, with <app-id> standing where the
  // user has to fill it in.
  const Row rows[] = {
      {{Kind::openSettings, {}}, true, ""},
      {{Kind::flatpak, "com.corvane.Helper"}, false, "flatpak override --user --filesystem=home com.corvane.Helper"},
      {{Kind::flatpak, ""}, false, "flatpak override --user --filesystem=home <app-id>"},
      {{Kind::snap, "corvane-helper"}, false, "snap corvane-helper"},
      {{Kind::appArmor, "/opt/corvane/CorvaneHelper"}, false, "profile /opt/corvane/CorvaneHelper"},
      {{Kind::homePermissions, {}}, false, "home permissions"},
  };
  for (const Row& row : rows) {
    access_ = false;
    guidance_ = row.guidance;
    // One fixture serves all rows, so entries of the previous row would otherwise spoil the exact
    // comparison below.
    journal_.clear();
    auto model = make();
    model.refreshStatus();
    // Guidance is asked for last, because it is needed only once the access callback has answered
    // no.
    EXPECT_EQ(journal_, (std::vector<std::string>{"installed", "access", "guidance"}));
    auto p = presentSetup(model, texts);
    EXPECT_FALSE(p.ready);
    EXPECT_EQ(p.showOpenSettings, row.button) << row.text;
    EXPECT_EQ(p.accessGuidance, row.text);

    // guidance_ still holds the row's value here, so the empty text after this refresh has to come
    // from the access state, not from the callback.
    access_ = true;
    model.refreshStatus();
    p = presentSetup(model, texts);
    EXPECT_TRUE(p.ready);
    // The flag returns to true once access is there, even for rows where it was false, so it must
    // be read together with ready.
    EXPECT_TRUE(p.showOpenSettings);
    EXPECT_EQ(p.accessGuidance, "");
  }
}

TEST(AccessGuidanceFor, ATargetOpensElseTheConfinementFoundSaysWhatToDo) {
  using C = platform::Confinement;
  using G = AccessGuidance;
  struct Row {
    C confinement;
    bool target;
    G expected;
  };
  // A target that can be opened wins over the confinement: the first row is inside flatpak and
  // still gets the default guidance. Without one, kind and identifier are carried over, and no
  // confinement at all leads to the home permissions.
  const Row rows[] = {
      {{C::Kind::flatpak, "com.corvane.Helper", true}, true, {}},
      {{C::Kind::flatpak, "com.corvane.Helper", false}, false, {G::Kind::flatpak, "com.corvane.Helper"}},
      {{C::Kind::snap, "corvane-helper", false}, false, {G::Kind::snap, "corvane-helper"}},
      {{C::Kind::appArmor, "corvane", false}, false, {G::Kind::appArmor, "corvane"}},
      {{C::Kind::none, "", false}, false, {G::Kind::homePermissions, ""}},
  };
  for (const Row& row : rows) EXPECT_EQ(accessGuidanceFor(row.confinement, row.target), row.expected);
}

TEST(SwitchPreviewLoop, TurnsOnAfterOnePointFourSecondsAndOffAfterTwoPointFourMore) {
  testing::ManualClock clock;
  testing::ManualScheduler scheduler(clock);
  SwitchPreviewLoop loop(scheduler, /*reduceMotion=*/false);
  int changes = 0;
  loop.setOnChange([&] { ++changes; });
  loop.start();
  EXPECT_FALSE(loop.isOn());
  // Stopping 1 ms short of each turn and then stepping over it pins the delay exactly; a turn that
  // comes early fails the first check, a late one the second.
  scheduler.advance(1399ms);
  EXPECT_FALSE(loop.isOn());
  scheduler.advance(1ms);
  EXPECT_TRUE(loop.isOn());
  scheduler.advance(2399ms);
  EXPECT_TRUE(loop.isOn());
  scheduler.advance(1ms);
  EXPECT_FALSE(loop.isOn());
  // The switch is off at 3.8 s. This advance of 5.2 s runs through on at 5.2 s, off at 7.6 s and
  // on at 9.0 s, which together with the first two turns makes the five changes counted below.
  scheduler.advance(1400ms + 2400ms + 1400ms);
  EXPECT_TRUE(loop.isOn());
  EXPECT_EQ(changes, 5);

  // Off the screen it stops where it is; shown again, a new loop starts from there.
  loop.stop();
  scheduler.advance(60s);
  EXPECT_TRUE(loop.isOn());
  EXPECT_EQ(scheduler.pending(), 0u);
  loop.start();
  // A restart begins with the wait for on, although the switch is on already. At 1.4 s it is
  // therefore still on, and the turn to off comes at 3.8 s after the restart.
  scheduler.advance(1400ms);
  EXPECT_TRUE(loop.isOn());
  scheduler.advance(2400ms);
  EXPECT_FALSE(loop.isOn());
}

TEST(SwitchPreviewLoop, WithReduceMotionItIsOnAndNeverMoves) {
  testing::ManualClock clock;
  testing::ManualScheduler scheduler(clock);
  SwitchPreviewLoop loop(scheduler, /*reduceMotion=*/true);
  loop.start();
  EXPECT_TRUE(loop.isOn());
  // With nothing pending there is no timer that could move the switch later or wake the process
  // for nothing.
  EXPECT_EQ(scheduler.pending(), 0u);
  scheduler.advance(60s);
  EXPECT_TRUE(loop.isOn());
}

TEST(SwitchPreviewLoop, FollowsReduceMotionSwitchedWhileItRuns) {
  testing::ManualClock clock;
  testing::ManualScheduler scheduler(clock);
  SwitchPreviewLoop loop(scheduler, /*reduceMotion=*/false);
  loop.start();
  scheduler.advance(1'500ms);
  ASSERT_TRUE(loop.isOn());
  // A repeated value must not restart the loop. Started anew at 1.5 s it would turn off only at
  // 1.5 + 1.4 + 2.4 = 5.3 s, and the check at 4.0 s below would still find it on.
  loop.setReduceMotion(false);  // unchanged: the turn keeps its time
  scheduler.advance(1'000ms);
  EXPECT_TRUE(loop.isOn());

  // Reduced while off: on at once, and still.
  scheduler.advance(1'500ms);
  ASSERT_FALSE(loop.isOn());
  loop.setReduceMotion(true);
  EXPECT_TRUE(loop.isOn());
  EXPECT_EQ(scheduler.pending(), 0u);
  scheduler.advance(60s);
  EXPECT_TRUE(loop.isOn());

  // Back to motion: it flips again from where it is (on, so off next).
  loop.setReduceMotion(false);
  // Unlike start, this waits the full on time of 2.4 s first: the switch is still on after 2.3 s
  // and off after 2.5 s.
  scheduler.advance(2'300ms);
  EXPECT_TRUE(loop.isOn());
  scheduler.advance(200ms);
  EXPECT_FALSE(loop.isOn());

  // A preview that is not shown only takes note.
  loop.stop();
  loop.setReduceMotion(true);
  // While stopped, the new setting leaves the state alone; it takes effect with the next start,
  // which turns the switch on at once.
  EXPECT_FALSE(loop.isOn());
  EXPECT_EQ(scheduler.pending(), 0u);
  loop.start();
  EXPECT_TRUE(loop.isOn());
}

// An empty name is treated like a missing one at both levels, so the result falls through to the
// next source instead of showing a blank. The file name is the last resort, with the folder and an
// extension such as .AppImage cut off.
TEST(AppDisplayName, TheEntryNameElseTheShippedNameElseTheFileNameWithoutItsExtension) {
  const std::optional<std::string> shipped("Corvane Helper");
  EXPECT_EQ(appDisplayName(std::string("Помощник Corvane"), shipped, "/opt/h/CorvaneHelper"), "Помощник Corvane");
  EXPECT_EQ(appDisplayName(std::nullopt, shipped, "/opt/h/CorvaneHelper"), "Corvane Helper");
  EXPECT_EQ(appDisplayName(std::string(), shipped, "/opt/h/CorvaneHelper"), "Corvane Helper");
  EXPECT_EQ(appDisplayName(std::nullopt, std::nullopt, "/opt/h/CorvaneHelper.AppImage"), "CorvaneHelper");
  EXPECT_EQ(appDisplayName(std::string(), std::string(), "/opt/h/CorvaneHelper"), "CorvaneHelper");
}

TEST(AppDisplayName, ShippedNameTakesTheLanguagesEntryBeforeThePlainOne) {
  // Each language entry fails in its own way: en has no table, de has a table with another key, fr
  // has a number. All three fall back to the plain name, and only a plain name that is no text
  // either gives nothing.
  const std::string info = R"({"CFBundleDisplayName": "Plain",
    "localizations": {"ru": {"CFBundleDisplayName": "Помощник"}, "de": {"CFBundleName": "x"},
                      "fr": {"CFBundleDisplayName": 7}}})";
  EXPECT_EQ(shippedDisplayName(info, "ru"), "Помощник");
  EXPECT_EQ(shippedDisplayName(info, "en"), "Plain");  // no table for the language
  EXPECT_EQ(shippedDisplayName(info, "de"), "Plain");  // a table without the key
  EXPECT_EQ(shippedDisplayName(info, "fr"), "Plain");  // not a text
  EXPECT_EQ(shippedDisplayName(R"({"CFBundleDisplayName": ["x"]})", "en"), std::nullopt);
  EXPECT_EQ(shippedDisplayName("not json", "en"), std::nullopt);
}

}  // namespace
}  // namespace corvane::menubar
