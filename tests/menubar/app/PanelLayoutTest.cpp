// The panel's layout where it used to go wrong: byte counts in each
// locale's own form, a long published version in the footer, a panel that
// keeps to its icon while its height changes, and cards of different
// heights that never move what lies below them.
#include <gtest/gtest.h>

#include <QtGui/QPainter>
#include <QtGui/QTextOption>
#include <algorithm>
#include <fstream>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>
#include <QtTest/QTest>

#include "menubar/app/PanelController.h"
#include "menubar/app/Screenshots.h"
#include "menubar/app/TrayFixture.h"
#include "menubar/app/TrayHost.h"

namespace corvane::menubar {
namespace {

using testing::TrayFixture;
using testing::expectMatchesReference;
using testing::expectNoTextCutOrOverflowing;
using testing::settledGrab;

QRectF sceneRect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

QQuickItem* child(QQuickView& view, const char* name) {
  return view.rootObject()->findChild<QQuickItem*>(QString::fromLatin1(name));
}

struct BytesCase {
  const char* name;
  const char* language;
  const char* numberLocale;
  const char* diskText;
  const char* scanText;
};

class ByteLines : public ::testing::TestWithParam<BytesCase> {};

// The "ok" preview: 142 GB free of 494 GB, 3.5 GB to clean. Whole numbers
// lose their zeros and the half keeps the locale's own mark.
TEST_P(ByteLines, UseTheLocalesDecimalMark) {
  const BytesCase c = GetParam();
  TrayFixture::Options options;
  options.scenario = "ok";
  options.appearance = "light";
  options.language = c.language;
  options.numberLocale = c.numberLocale;
  TrayFixture f(options);
  f.tray->start();
  f.tray->host().showPanel();
  EXPECT_EQ(f.tray->panel().diskText().toStdString(), c.diskText);
  EXPECT_EQ(f.tray->panel().scanText().toStdString(), c.scanText);
  QQuickView& view = f.tray->host().panelView();
  const QImage image = settledGrab(view);
  expectNoTextCutOrOverflowing(view.rootObject());
  expectMatchesReference(image, QStringLiteral("panel-bytes-%1").arg(c.name));
}

INSTANTIATE_TEST_SUITE_P(
    Locales, ByteLines,
    ::testing::Values(
        BytesCase{"en", "en", "en_US.UTF-8", "142 GB free of 494 GB", "3.5 GB can be cleaned"},
        BytesCase{"ru", "ru", "ru_RU.UTF-8", "Свободно 142 ГБ из 494 ГБ", "Можно очистить 3,5 ГБ"},
        // No German or French texts: English words, the locale's numbers.
        BytesCase{"de", "en", "de_DE.UTF-8", "142 GB free of 494 GB", "3,5 GB can be cleaned"},
        BytesCase{"fr", "en", "fr_FR.UTF-8", "142 GB free of 494 GB", "3,5 GB can be cleaned"}),
    [](const auto& info) { return std::string(info.param.name); });

// A version as long as "getStatus" accepts (32 bytes) wraps between its
// parts; the gear and Quit keep their whole targets beside it.
TEST(Footer, LongVersionWrapsBetweenTheGearAndQuit) {
  for (const char* appearance : {"light", "dark"}) {
    TrayFixture f("ok", appearance);
    f.defaults.setText(defaults_keys::publishedVersion, "1.2.3.4.5.6.7.8.9.10.11.12.13.14");
    f.tray->start();
    f.tray->host().showPanel();
    ASSERT_TRUE(f.tray->panel().hasUpdate());
    QQuickView& view = f.tray->host().panelView();
    const QImage image = settledGrab(view);

    QQuickItem* gear = child(view, "settingsButton");
    QQuickItem* link = child(view, "updateLink");
    QQuickItem* text = child(view, "updateText");
    QQuickItem* quit = child(view, "quitHelper");
    ASSERT_TRUE(gear && link && text && quit);
    EXPECT_FALSE(sceneRect(link).intersects(sceneRect(gear)));
    EXPECT_FALSE(sceneRect(link).intersects(sceneRect(quit)));
    EXPECT_GE(text->property("lineCount").toInt(), 2);
    // Shown as stored: the break points added are invisible.
    EXPECT_EQ(text->property("text").toString().remove(QChar(0x200B)),
              QStringLiteral("Download 1.2.3.4.5.6.7.8.9.10.11.12.13.14"));
    for (QQuickItem* button : {gear, quit}) {
      EXPECT_GE(button->width(), 24);
      EXPECT_GE(button->height(), 24);
    }
    expectNoTextCutOrOverflowing(view.rootObject());
    expectMatchesReference(image, QStringLiteral("footer-long-version-%1").arg(appearance));
  }
}

// The gear's hover help: after a moment over it, its text in a box inside
// the panel; gone when the pointer leaves.
TEST(Footer, HoverHelpShowsAfterAMomentInsideThePanel) {
  TrayFixture f("ok", "light");
  f.tray->start();
  f.tray->host().showPanel();
  QQuickView& view = f.tray->host().panelView();
  settledGrab(view);
  QQuickItem* gear = child(view, "settingsButton");
  QQuickItem* help = child(view, "settingsHelp");
  ASSERT_TRUE(gear && help);
  EXPECT_FALSE(help->isVisible());
  QTest::mouseMove(&view, sceneRect(gear).center().toPoint());
  ASSERT_TRUE(TrayFixture::processUntil([&] { return help->isVisible(); }));
  EXPECT_EQ(help->property("text").toString(), "Settings");
  const QRectF box = sceneRect(help);
  EXPECT_TRUE(QRectF(0, 0, view.width(), view.height()).contains(box));
  EXPECT_FALSE(box.intersects(sceneRect(gear)));  // above the gear, not over it
  expectNoTextCutOrOverflowing(view.rootObject());
  QTest::mouseMove(&view, QPoint(150, 60));
  EXPECT_TRUE(TrayFixture::processUntil([&] { return !help->isVisible(); }));
}

// The desktop as a user sees it: the panel drawn where its window stands
// over a tray along the bottom of the 800 x 600 screen.
QImage desktopShot(QQuickView& view, const QRect& icon) {
  QImage desktop(800, 600, QImage::Format_RGB32);
  desktop.fill(QColor(0x3a, 0x4a, 0x5a));
  QPainter painter(&desktop);
  painter.fillRect(QRect(0, icon.top(), 800, icon.height()), QColor(0x20, 0x20, 0x20));
  painter.fillRect(icon.adjusted(4, 4, -4, -4), QColor(0xe0, 0xe0, 0xe0));
  painter.drawImage(view.position(), settledGrab(view));
  painter.end();
  return desktop.copy(400, 0, 400, 600);
}

TEST(PanelAnchor, StaysOnTheIconOfABottomTrayWhileItsHeightChanges) {
  TrayFixture f("ok", "light");
  const QRect icon(700, 576, 24, 24);
  f.tray->host().setStatusItemGeometry(icon);
  f.tray->start();
  f.tray->host().showPanel();
  QQuickView& view = f.tray->host().panelView();
  EXPECT_EQ(f.tray->host().panelEdge(), PanelEdge::above);
  settledGrab(view);
  const int mainHeight = view.height();
  EXPECT_EQ(view.geometry().bottom() + 1, icon.top() - kPanelGap);

  f.tray->panel().toggleSettings();
  const QImage settings = desktopShot(view, icon);
  EXPECT_NE(view.height(), mainHeight);
  EXPECT_EQ(view.geometry().bottom() + 1, icon.top() - kPanelGap);
  expectMatchesReference(settings, QStringLiteral("panel-bottom-tray-settings"));

  f.tray->panel().back();
  settledGrab(view);
  EXPECT_EQ(view.height(), mainHeight);
  EXPECT_EQ(view.geometry().bottom() + 1, icon.top() - kPanelGap);

  // Opened again, on the same edge at once.
  f.tray->host().hidePanel();
  f.tray->panel().toggleSettings();
  f.tray->host().showPanel();
  settledGrab(view);
  EXPECT_EQ(view.geometry().bottom() + 1, icon.top() - kPanelGap);
}

TEST(PanelAnchor, HangsFromTheIconOfATopTray) {
  TrayFixture f("ok", "light");
  const QRect icon(100, 0, 24, 24);
  f.tray->host().setStatusItemGeometry(icon);
  f.tray->start();
  f.tray->host().showPanel();
  QQuickView& view = f.tray->host().panelView();
  EXPECT_EQ(f.tray->host().panelEdge(), PanelEdge::below);
  settledGrab(view);
  EXPECT_EQ(view.y(), icon.bottom() + 1 + kPanelGap);
  f.tray->panel().toggleSettings();
  settledGrab(view);
  EXPECT_EQ(view.y(), icon.bottom() + 1 + kPanelGap);
  // Centred on the icon, kept on the screen.
  EXPECT_EQ(view.x(), 0);
}

// "multi" lists cards whose texts differ in length: paging moves neither
// the dots nor the footer, so the pointer stays on what it was on.
TEST(Carousel, PagingKeepsTheDotsAndTheFooterInPlace) {
  TrayFixture f("multi", "light");
  f.tray->start();
  f.tray->host().showPanel();
  QQuickView& view = f.tray->host().panelView();
  settledGrab(view);
  auto& panel = f.tray->panel();
  ASSERT_GE(panel.cards().size(), 2);
  QQuickItem* quit = child(view, "quitHelper");
  ASSERT_NE(quit, nullptr);
  const QRectF quitAt = sceneRect(quit);
  const int height = view.height();
  QList<qreal> cardHeights;
  for (int page = 0; page < panel.cards().size(); ++page) {
    panel.goToPage(page);
    TrayFixture::processUntil([&] { return panel.currentPage() == page; });
    settledGrab(view);
    EXPECT_EQ(sceneRect(quit), quitAt) << page;
    EXPECT_EQ(view.height(), height) << page;
    for (QQuickItem* item : view.rootObject()->findChildren<QQuickItem*>(QStringLiteral("cardMeasure")))
      if (item->property("index").toInt() == page) cardHeights.append(item->implicitHeight());
  }
  // The fixture is worth something only when the cards differ.
  ASSERT_EQ(cardHeights.size(), panel.cards().size());
  EXPECT_NE(*std::min_element(cardHeights.begin(), cardHeights.end()),
            *std::max_element(cardHeights.begin(), cardHeights.end()));
}

// A count as large as the summary allows stays one word: the title never
// breaks inside its digits.
TEST(Carousel, LargeCountIsNeverSplit) {
  testing::ScratchDir scratch;
  const std::string summary = scratch / "corvane-summary.json";
  {
    std::ofstream out(summary);
    out << R"({"issuesCount": 0, "reclaimableBytes": 0, "updatesCount": 9223372036854775807,)"
           R"( "isScanning": false, "isCorvaneRunning": true, "updatedAt": 1700000000})";
  }
  TrayFixture::Options options;
  options.appearance = "light";
  options.summaryFilePath = summary;
  TrayFixture f(options);
  f.tray->start();
  f.tray->host().showPanel();
  QQuickView& view = f.tray->host().panelView();
  auto& panel = f.tray->panel();
  for (int page = 0; page < panel.cards().size(); ++page)
    if (panel.cards().at(page).toMap().value("title").toString().contains(QStringLiteral("9223372036854775807")))
      panel.goToPage(page);
  settledGrab(view);
  QQuickItem* title = nullptr;
  for (QQuickItem* item : view.rootObject()->findChildren<QQuickItem*>(QStringLiteral("cardTitle")))
    if (item->isVisible()) title = item;
  ASSERT_NE(title, nullptr);
  ASSERT_TRUE(title->property("text").toString().contains(QStringLiteral("9223372036854775807")));
  // Lines break between words only, and the digits fit the title's width.
  EXPECT_EQ(title->property("wrapMode").toInt(), static_cast<int>(QTextOption::WordWrap));
  EXPECT_LE(title->property("contentWidth").toReal(), title->width() + 0.5);
  expectNoTextCutOrOverflowing(view.rootObject());
}

// The scanning spinner stands out from a dark panel, and turns only while
// the panel is on screen.
TEST(ScanSpinner, ShowsOnADarkPanelAndStopsWhenHidden) {
  TrayFixture f("scanning", "dark");
  f.tray->start();
  f.tray->host().showPanel();
  QQuickView& view = f.tray->host().panelView();
  const QImage image = settledGrab(view);
  QQuickItem* spinner = child(view, "scanSpinner");
  ASSERT_NE(spinner, nullptr);
  EXPECT_TRUE(spinner->property("running").toBool());
  const QColor background = f.tray->panel().color("Background");
  const QRect box = sceneRect(spinner).toAlignedRect();
  int contrasting = 0;
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.lightness() - background.lightness()) > 60) ++contrasting;
    }
  EXPECT_GT(contrasting, 10);

  f.tray->host().hidePanel();
  TrayFixture::processUntil([&] { return !spinner->property("running").toBool(); });
  EXPECT_FALSE(spinner->property("running").toBool());
  f.tray->host().showPanel();
  TrayFixture::processUntil([&] { return spinner->property("running").toBool(); });
  EXPECT_TRUE(spinner->property("running").toBool());
}

}  // namespace
}  // namespace corvane::menubar
