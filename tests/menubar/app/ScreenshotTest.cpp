#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>
#include <cstdlib>
#include <ostream>

#include "menubar/app/PanelController.h"
#include "menubar/app/TrayFixture.h"
#include "menubar/app/TrayHost.h"

namespace corvane::menubar {
namespace {

using testing::TrayFixture;

// Renders are kept as artefacts and compared with reviewed references;
// CORVANE_UPDATE_REFERENCES=1 writes new references after a reviewed change.
const QString kScreenshots = QStringLiteral(CORVANE_SCREENSHOT_DIR);
const QString kReferences = QStringLiteral(CORVANE_SOURCE_DIR "/tests/menubar/app/references");

bool updatingReferences() {
  const char* value = std::getenv("CORVANE_UPDATE_REFERENCES");
  return value != nullptr && std::string_view(value) == "1";
}

// Differences a renderer update may bring (anti-aliasing) pass; a moved or
// recoloured element does not.
void expectMatchesReference(const QImage& image, const QString& name) {
  QDir().mkpath(kScreenshots);
  ASSERT_TRUE(image.save(kScreenshots + "/" + name + ".png")) << name.toStdString();
  const QString referencePath = kReferences + "/" + name + ".png";
  if (updatingReferences()) {
    QDir().mkpath(kReferences);
    ASSERT_TRUE(image.save(referencePath));
    return;
  }
  const QImage reference(referencePath);
  ASSERT_FALSE(reference.isNull()) << "no reference " << referencePath.toStdString();
  ASSERT_EQ(image.size(), reference.size()) << name.toStdString();
  const QImage a = image.convertToFormat(QImage::Format_RGB32);
  const QImage b = reference.convertToFormat(QImage::Format_RGB32);
  qint64 differing = 0;
  double total = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
      total += d;
      if (d > 48) ++differing;
    }
  }
  const double pixels = static_cast<double>(a.width()) * a.height();
  EXPECT_LT(differing / pixels, 0.01) << name.toStdString();
  EXPECT_LT(total / pixels, 3.0) << name.toStdString();
}

bool near(QColor a, QColor b, int tolerance = 3) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor blend(QColor over, QColor under, double alpha) {
  return QColor::fromRgbF(static_cast<float>(over.redF() * alpha + under.redF() * (1 - alpha)),
                          static_cast<float>(over.greenF() * alpha + under.greenF() * (1 - alpha)),
                          static_cast<float>(over.blueF() * alpha + under.blueF() * (1 - alpha)));
}

// Waits until the window is on screen and has taken its content's size.
QImage settledGrab(QQuickView& view) {
  TrayFixture::processUntil([&] {
    QQuickItem* root = view.rootObject();
    return view.isExposed() && root != nullptr && view.height() == qRound(root->height()) &&
           view.width() == qRound(root->width());
  });
  QCoreApplication::processEvents();
  return view.grabWindow();
}

struct Case {
  const char* scenario;
  const char* appearance;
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
  EXPECT_TRUE(near(image.pixelColor(2, 2), background));
  EXPECT_TRUE(near(image.pixelColor(297, image.height() - 3), background));

  // The usage bar: its fill in the accent (warning when the disk is low).
  auto* fill = root->findChild<QQuickItem*>("usageFill");
  ASSERT_NE(fill, nullptr);
  if (fill->width() > 4) {
    const QPointF p = fill->mapToScene(QPointF(fill->width() / 2, fill->height() / 2));
    const QColor expected = panel.color(panel.diskLow() ? "Warning" : "AppPrimary");
    EXPECT_TRUE(near(image.pixelColor(p.toPoint()), expected)) << image.pixelColor(p.toPoint()).name().toStdString();
  }

  // The card: its accent tint over the background.
  if (!panel.cards().isEmpty()) {
    auto* card = root->findChild<QQuickItem*>("card");
    ASSERT_NE(card, nullptr);
    const bool warning = panel.cards().at(panel.currentPage()).toMap().value("isWarning").toBool();
    const QColor accent = panel.color(warning ? "Warning" : "AppPrimary");
    const QPointF p = card->mapToScene(QPointF(4, card->height() / 2));
    EXPECT_TRUE(near(image.pixelColor(p.toPoint()), blend(accent, background, warning ? 0.2 : 0.12), 4))
        << image.pixelColor(p.toPoint()).name().toStdString();
  }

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

TEST(StatusIconScreenshot, WithAndWithoutTheBadge) {
  for (const char* scenario : {"ok", "lowDisk"}) {
    TrayFixture f(scenario);
    f.tray->start();
    const QImage icon = f.tray->host().statusIcon();
    ASSERT_EQ(icon.size(), QSize(32, 32));
    expectMatchesReference(icon, QStringLiteral("status-icon-%1").arg(scenario));
  }
}

TEST(PanelScreenshot, SettingsScreenShowsTheBackButtonAndNoTitle) {
  TrayFixture f("ok", "light");
  f.tray->start();
  f.tray->host().showPanel();
  f.tray->panel().toggleSettings();
  QQuickView& view = f.tray->host().panelView();
  expectMatchesReference(settledGrab(view), QStringLiteral("panel-settings-light"));
}

}  // namespace
}  // namespace corvane::menubar
