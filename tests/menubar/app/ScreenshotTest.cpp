/*
 * Renders the panel for pairs of status scenario and appearance, and checks each picture by
 * sampled colours and sizes before comparing it with a stored reference. A case starts the tray,
 * shows the panel and takes a settled grab, and only then reads item geometry, so positions and
 * pixels belong to the same layout. Item positions in scene coordinates serve directly as pixel
 * positions, which needs one image pixel per scene unit. The settings screen is checked by its
 * reference picture alone.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>
#include <cstdlib>
#include <ostream>

#include "menubar/app/PanelController.h"
#include "menubar/app/Screenshots.h"
#include "menubar/app/TrayFixture.h"
#include "menubar/app/TrayHost.h"

namespace corvane::menubar {
namespace {

using testing::TrayFixture;
using testing::blend;
using testing::expectMatchesReference;
using testing::near;
using testing::settledGrab;

struct Case {
  const char* scenario;
  const char* appearance;
  // GoogleTest finds this friend by argument lookup and prints, say, "lowDisk in dark" when a case
  // fails.
  friend void PrintTo(const Case& c, std::ostream* out) { *out << c.scenario << " in " << c.appearance; }
};

class PanelScreenshot : public ::testing::TestWithParam<Case> {};

TEST_P(PanelScreenshot, RendersThePanel) {
  const auto [scenario, appearance] = GetParam();
  TrayFixture f(scenario, appearance);
  f.tray->start();
  f.tray->host().showPanel();
  QQuickView& view = f.tray->host().panelView();
  ASSERT_EQ(view.status(), QQuickView::Ready);
  const QImage image = settledGrab(view);
  ASSERT_FALSE(image.isNull());

  // Geometry: 300 points wide, as tall as its content.
  EXPECT_EQ(view.width(), 300);
  EXPECT_EQ(image.width(), 300);
  EXPECT_GT(image.height(), 100);
  QQuickItem* root = view.rootObject();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->height(), image.height());

  auto& panel = f.tray->panel();
  const QColor background = panel.color("Background");
  // Two opposite corners, each sampled slightly inside the edge: with a width of 300, x = 297 is
  // the third column from the right.
  EXPECT_TRUE(near(image.pixelColor(2, 2), background));
  EXPECT_TRUE(near(image.pixelColor(297, image.height() - 3), background));

  // The usage bar: its fill in the accent (warning when the disk is low).
  auto* fill = root->findChild<QQuickItem*>("usageFill");
  ASSERT_NE(fill, nullptr);
  // A nearly empty bar is skipped, as its middle would lie too close to its ends for a reliable
  // sample.
  if (fill->width() > 4) {
    const QPointF p = fill->mapToScene(QPointF(fill->width() / 2, fill->height() / 2));
    const QColor expected = panel.color(panel.diskLow() ? "Warning" : "AppPrimary");
    EXPECT_TRUE(near(image.pixelColor(p.toPoint()), expected)) << image.pixelColor(p.toPoint()).name().toStdString();
  }

  // The card: its accent tint over the background.
  if (!panel.cards().isEmpty()) {
    auto* card = root->findChild<QQuickItem*>("card");
    ASSERT_NE(card, nullptr);
    // The expected accent follows the card of the current page, since each card carries its own
    // warning flag.
    const bool warning = panel.cards().at(panel.currentPage()).toMap().value("isWarning").toBool();
    const QColor accent = panel.color(warning ? "Warning" : "AppPrimary");
    const QPointF p = card->mapToScene(QPointF(4, card->height() / 2));
    // The tint is translucent, so the expected colour is mixed from both: 20% accent over the
    // background for a warning, 12% otherwise.
    EXPECT_TRUE(near(image.pixelColor(p.toPoint()), blend(accent, background, warning ? 0.2 : 0.12), 4))
        << image.pixelColor(p.toPoint()).name().toStdString();
  }

  testing::expectNoTextCutOrOverflowing(root);
  expectMatchesReference(image, QStringLiteral("panel-%1-%2").arg(scenario, appearance));
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, PanelScreenshot,
    ::testing::Values(Case{"ok", "light"}, Case{"ok", "dark"}, Case{"lowDisk", "light"},
                      Case{"lowDisk", "dark"}, Case{"scanning", "light"}, Case{"scanning", "dark"},
                      Case{"notInstalled", "light"}, Case{"notInstalled", "dark"},
                      Case{"multi", "light"}, Case{"multi", "dark"}, Case{"memory", "light"},
                      Case{"memory", "dark"}, Case{"noAccess", "light"}, Case{"noAccess", "dark"}),
    [](const auto& info) { return std::string(info.param.scenario) + "_" + info.param.appearance; });

TEST(PanelScreenshot, SettingsScreenShowsTheBackButtonAndNoTitle) {
  TrayFixture f("ok", "light");
  f.tray->start();
  f.tray->host().showPanel();
  // Switched while the panel is already open, so the grab also has to wait out the change of
  // screen.
  f.tray->panel().toggleSettings();
  QQuickView& view = f.tray->host().panelView();
  expectMatchesReference(settledGrab(view), QStringLiteral("panel-settings-light"));
}

}  // namespace
}  // namespace corvane::menubar
