// Granting access on Linux: where something on the desktop governs the
// confinement, "Open Settings" starts it; where nothing can, the setup view
// and the access card say how access is granted instead of offering a
// button that would do nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>
#include <QtTest/QTest>

#include "menubar/app/DesktopServices.h"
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

const AccessGuidance kFlatpak{AccessGuidance::Kind::flatpak, "com.corvane.Helper"};

QQuickItem* item(QQuickView& view, const char* name) {
  return view.rootObject()->findChild<QQuickItem*>(QString::fromLatin1(name));
}

// The card on screen (the measuring copies are never visible).
QQuickItem* shownCard(QQuickView& view) {
  for (QQuickItem* card : view.rootObject()->findChildren<QQuickItem*>(QStringLiteral("card")))
    if (card->isVisible()) return card;
  return nullptr;
}

TEST(AccessGuidance, TheSetupViewSaysHowAccessIsGrantedAndOffersNoButton) {
  TrayFixture f;
  f.probes.access = false;
  f.probes.guidance = kFlatpak;
  f.tray->start();
  SetupWindowController& setup = f.tray->setupWindow();
  setup.show();
  QQuickView& window = *setup.window();
  settledGrab(window);
  QQuickItem* button = item(window, "openSettingsButton");
  QQuickItem* guidance = item(window, "accessGuidance");
  ASSERT_NE(button, nullptr);
  ASSERT_NE(guidance, nullptr);
  EXPECT_FALSE(button->isVisible());
  EXPECT_TRUE(guidance->isVisible());
  const QString text = guidance->property("text").toString();
  EXPECT_TRUE(text.contains("flatpak override --user --filesystem=home com.corvane.Helper")) << text.toStdString();
  EXPECT_TRUE(item(window, "notNowButton")->isVisible());  // the way out stays

  // Where something can grant it, the button and no text.
  f.probes.guidance = {};
  f.tray->applicationActivated();
  EXPECT_TRUE(button->isVisible());
  EXPECT_FALSE(guidance->isVisible());
  f.probes.guidance = kFlatpak;
  f.tray->applicationActivated();
  EXPECT_FALSE(button->isVisible());

  // Granted meanwhile: the ready layout, which says nothing of it.
  f.probes.access = true;
  f.tray->applicationActivated();
  EXPECT_TRUE(setup.screen()->ready());
  EXPECT_FALSE(guidance->isVisible());
}

struct GuidanceShot {
  const char* name;
  AccessGuidance guidance;
  const char* appearance;
  const char* language;
};

class GuidanceScreenshot : public ::testing::TestWithParam<GuidanceShot> {};

TEST_P(GuidanceScreenshot, TheSetupWindowAndTheCardHoldTheWholeText) {
  const GuidanceShot& shot = GetParam();
  TrayFixture::Options options;
  options.appearance = shot.appearance;
  options.language = shot.language;
  TrayFixture f(options);
  f.probes.access = false;
  f.probes.guidance = shot.guidance;
  f.tray->start();

  SetupWindowController& setup = f.tray->setupWindow();
  setup.show();
  setup.screen()->preview().stop();
  QQuickView& window = *setup.window();
  const QImage setupImage = settledGrab(window);
  EXPECT_EQ(setupImage.width(), kSetupWindowWidth);
  expectNoTextCutOrOverflowing(window.rootObject());
  expectMatchesReference(setupImage,
                         QStringLiteral("setup-%1-%2-%3").arg(shot.name, shot.appearance, shot.language));

  f.tray->host().showPanel();
  QQuickView& panel = f.tray->host().panelView();
  const QImage panelImage = settledGrab(panel);
  QQuickItem* card = shownCard(panel);
  ASSERT_NE(card, nullptr);
  EXPECT_FALSE(card->findChild<QQuickItem*>(QStringLiteral("cardAction"))->isVisible());
  QQuickItem* subtitle = card->findChild<QQuickItem*>(QStringLiteral("cardSubtitle"));
  ASSERT_NE(subtitle, nullptr);
  EXPECT_TRUE(subtitle->isVisible());
  EXPECT_LE(subtitle->mapToScene(QPointF(subtitle->width(), 0)).x(),
            card->mapToScene(QPointF(card->width(), 0)).x() - 10);
  expectNoTextCutOrOverflowing(panel.rootObject());
  expectMatchesReference(panelImage,
                         QStringLiteral("panel-access-%1-%2-%3").arg(shot.name, shot.appearance, shot.language));
}

INSTANTIATE_TEST_SUITE_P(
    Linux, GuidanceScreenshot,
    ::testing::Values(GuidanceShot{"flatpak", kFlatpak, "light", "en"},
                      GuidanceShot{"flatpak", kFlatpak, "dark", "ru"},
                      GuidanceShot{"apparmor", {AccessGuidance::Kind::appArmor, "/opt/corvane/CorvaneHelper"}, "light", "en"},
                      GuidanceShot{"home", {AccessGuidance::Kind::homePermissions, {}}, "light", "ru"}),
    [](const ::testing::TestParamInfo<GuidanceShot>& info) {
      return std::string(info.param.name) + "_" + info.param.appearance + "_" + info.param.language;
    });

// The whole road with the real probes on a system stood up in a scratch
// folder: a Flatpak that may run host commands, with the host's
// applications panel installed. Clicking "Open Settings" runs
// flatpak-spawn (a script here that records how it was started) with the
// panel's command for the host.
class OpenSettingsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    corvane::testing::writeFile(root_ / ".flatpak-info",
                                "[Application]\nname=com.corvane.Helper\n\n[Session Bus Policy]\n"
                                "org.freedesktop.Flatpak=talk\n");
    corvane::testing::writeFile(root_ / "usr/bin/flatpak-spawn",
                                "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record() + ".part'\nmv '" + record() +
                                    ".part' '" + record() + "'\n");
    ASSERT_EQ(::chmod((root_ / "usr/bin/flatpak-spawn").c_str(), 0755), 0);
  }
  void installPanel() {
    corvane::testing::writeFile(root_ / "run/host/usr/share/applications/gnome-applications-panel.desktop",
                                "[Desktop Entry]\nType=Application\nName=Applications\n"
                                "Exec=gnome-control-center applications\nNoDisplay=true\n");
  }
  std::string record() const { return root_ / "launched"; }

  corvane::testing::ScratchDir root_;
};

void click(QQuickView& window, QQuickItem* button) {
  const QPoint centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
  QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre);
}

TEST_F(OpenSettingsEndToEnd, ClickingOpenSettingsStartsTheHostsPermissionsPanel) {
  installPanel();
  ServiceStatusProbes probes(root_.path());
  TrayFixture::Options options;
  options.probes = &probes;
  TrayFixture f(options);
  f.defaults.setText(defaults_keys::setupAccess, "denied");  // whatever this machine's home allows
  f.tray->start();
  SetupWindowController& setup = f.tray->setupWindow();
  setup.show();
  QQuickView& window = *setup.window();
  settledGrab(window);
  QQuickItem* button = item(window, "openSettingsButton");
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isVisible());
  EXPECT_FALSE(item(window, "accessGuidance")->isVisible());

  click(window, button);
  ASSERT_TRUE(TrayFixture::processUntil([&] { return ::access(record().c_str(), F_OK) == 0; }, 20000));
  EXPECT_EQ(corvane::testing::readFile(record()), "--host\ngnome-control-center\napplications\n");
  EXPECT_TRUE(setup.isVisible());  // the window stays open
}

TEST_F(OpenSettingsEndToEnd, WithoutThePanelTheViewSaysHowAndNothingStarts) {
  ServiceStatusProbes probes(root_.path());
  TrayFixture::Options options;
  options.probes = &probes;
  TrayFixture f(options);
  f.defaults.setText(defaults_keys::setupAccess, "denied");
  f.tray->start();
  SetupWindowController& setup = f.tray->setupWindow();
  setup.show();
  QQuickView& window = *setup.window();
  settledGrab(window);
  EXPECT_FALSE(item(window, "openSettingsButton")->isVisible());
  QQuickItem* guidance = item(window, "accessGuidance");
  ASSERT_TRUE(guidance->isVisible());
  EXPECT_TRUE(guidance->property("text").toString().contains("--filesystem=home com.corvane.Helper"));

  // Asked anyway (as a keyboard could), it starts nothing.
  probes.openFullDiskAccessSettings();
  QTest::qWait(200);
  EXPECT_FALSE(corvane::testing::exists(record()));

  // The panel installed meanwhile: the next activation offers the button.
  installPanel();
  f.tray->applicationActivated();
  EXPECT_TRUE(item(window, "openSettingsButton")->isVisible());
  EXPECT_FALSE(guidance->isVisible());
}

}  // namespace
}  // namespace corvane::menubar
