// The recommendation cards as drawn: titles at the theme's size that wrap
// instead of shrinking, a slide only when the page changes (never on a
// refresh or an opening), and the action button's hover under the card
// area's own hover tracking.
#include <gtest/gtest.h>

#include <ostream>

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

// The card on screen (the measuring copies are never visible).
QQuickItem* shownCard(QQuickView& view) {
  for (QQuickItem* item : view.rootObject()->findChildren<QQuickItem*>(QStringLiteral("card")))
    if (item->isVisible()) return item;
  return nullptr;
}

QQuickItem* shownTitle(QQuickView& view) {
  QQuickItem* card = shownCard(view);
  return card != nullptr ? card->findChild<QQuickItem*>(QStringLiteral("cardTitle")) : nullptr;
}

struct TitleCase {
  const char* language;
  const char* scenario;
  friend void PrintTo(const TitleCase& c, std::ostream* out) { *out << c.scenario << " in " << c.language; }
};

class CardTitles : public ::testing::TestWithParam<TitleCase> {};

// Every card of the scenario: the title keeps the theme's 13 pixels, takes
// as many lines as it needs, and its box holds exactly those lines (no
// empty line below a title drawn smaller on one line).
TEST_P(CardTitles, WrapAtTheThemesSizeAndTakeTheirOwnHeight) {
  const TitleCase c = GetParam();
  TrayFixture::Options options;
  options.scenario = c.scenario;
  options.appearance = "light";
  options.language = c.language;
  TrayFixture f(options);
  f.tray->start();
  f.tray->host().showPanel();
  QQuickView& view = f.tray->host().panelView();
  PanelController& panel = f.tray->panel();
  ASSERT_GE(panel.cards().size(), 1);
  int wrapped = 0;
  for (int page = 0; page < panel.cards().size(); ++page) {
    panel.goToPage(page);
    ASSERT_TRUE(TrayFixture::processUntil([&] { return panel.currentPage() == page; }));
    settledGrab(view);
    QQuickItem* title = shownTitle(view);
    ASSERT_NE(title, nullptr);
    const QString text = title->property("text").toString();
    // The size drawn, which a fitting mode would have made smaller.
    EXPECT_EQ(title->property("fontInfo").toMap().value("pixelSize").toInt(), 13) << text.toStdString();
    const int lines = title->property("lineCount").toInt();
    if (lines >= 2) ++wrapped;
    // One line is about 15 pixels: the box is as tall as the lines drawn.
    EXPECT_NEAR(title->height(), title->property("contentHeight").toReal(), 0.5) << text.toStdString();
    EXPECT_GT(title->height(), lines * 13.0) << text.toStdString();
    EXPECT_LT(title->height(), (lines + 1) * 13.0) << text.toStdString();
    expectNoTextCutOrOverflowing(view.rootObject());
  }
  // The scenarios were chosen for titles too long for one line.
  EXPECT_GE(wrapped, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, CardTitles,
    ::testing::Values(TitleCase{"ru", "multi"}, TitleCase{"ru", "memoryDisk"}, TitleCase{"ru", "noAccess"},
                      TitleCase{"en", "memory"}, TitleCase{"en", "multi"}),
    [](const auto& info) { return std::string(info.param.language) + "_" + info.param.scenario; });

// Russian cards as the user sees them, each at its page.
TEST(CardTitles, RussianCardsLookRight) {
  TrayFixture::Options options;
  options.scenario = "multi";
  options.appearance = "light";
  options.language = "ru";
  TrayFixture f(options);
  f.tray->start();
  f.tray->host().showPanel();
  QQuickView& view = f.tray->host().panelView();
  PanelController& panel = f.tray->panel();
  for (int page = 0; page < panel.cards().size(); ++page) {
    panel.goToPage(page);
    ASSERT_TRUE(TrayFixture::processUntil([&] { return panel.currentPage() == page; }));
    expectMatchesReference(settledGrab(view), QStringLiteral("panel-multi-ru-card%1").arg(page + 1));
  }
}

// Runs the event loop for a while and tells whether the card slide ran at
// any moment of it.
bool slideRunsWithin(QQuickView& view, int ms) {
  QObject* slide = view.rootObject()->findChild<QObject*>(QStringLiteral("cardSlide"));
  EXPECT_NE(slide, nullptr);
  if (slide == nullptr) return false;
  bool ran = false;
  TrayFixture::processUntil([&] {
    ran = ran || slide->property("running").toBool();
    return false;
  }, ms);
  return ran;
}

TEST(CardSlide, PlaysOnAPageChangeOnlyNeverOnARefreshOrAnOpening) {
  TrayFixture::Options options;
  options.scenario = "multi";
  options.appearance = "light";
  options.reduceMotion = false;
  TrayFixture f(options);
  f.tray->start();
  f.tray->host().showPanel();
  QQuickView& view = f.tray->host().panelView();
  settledGrab(view);
  PanelController& panel = f.tray->panel();
  ASSERT_GE(panel.cards().size(), 3);

  panel.goToPage(1);
  EXPECT_TRUE(slideRunsWithin(view, 600));
  ASSERT_EQ(panel.currentPage(), 1);

  // The panel's 5-second refreshes, and a new snapshot published: nothing
  // on the card moves.
  for (int i = 0; i < 3; ++i) {
    f.clock.advance(std::chrono::seconds(5));
    panel.refreshStatus();
    EXPECT_FALSE(slideRunsWithin(view, 350)) << i;
  }
  QQuickItem* card = shownCard(view);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->x(), 0);
  EXPECT_EQ(card->opacity(), 1);

  // Closed and opened again: the first card, as it is.
  f.tray->host().hidePanel();
  f.tray->host().showPanel();
  EXPECT_FALSE(slideRunsWithin(view, 350));
  EXPECT_EQ(panel.currentPage(), 0);
  panel.refreshStatus();
  EXPECT_FALSE(slideRunsWithin(view, 350));

  // Paged again, then refreshed while the panel stays open.
  panel.goToPage(2);
  EXPECT_TRUE(slideRunsWithin(view, 600));
  panel.refreshStatus();
  EXPECT_FALSE(slideRunsWithin(view, 350));
}

// The pointer over the card's action button: the button shows its hover
// tint, and the card area still knows the pointer is over the cards (the
// wheel pages them).
TEST(CardAction, ShowsItsHoverTintUnderTheCardAreasHoverTracking) {
  TrayFixture f("multi", "light");
  f.tray->start();
  f.tray->host().showPanel();
  QQuickView& view = f.tray->host().panelView();
  settledGrab(view);
  QQuickItem* card = shownCard(view);
  ASSERT_NE(card, nullptr);
  QQuickItem* action = card->findChild<QQuickItem*>(QStringLiteral("cardAction"));
  ASSERT_NE(action, nullptr);
  QQuickItem* tint = action->findChild<QQuickItem*>(QStringLiteral("pressTint"));
  ASSERT_NE(tint, nullptr);
  EXPECT_EQ(tint->opacity(), 0);

  // First over the card's text, then over its button.
  QTest::mouseMove(&view, card->mapToScene(QPointF(50, card->height() / 2)).toPoint());
  ASSERT_TRUE(TrayFixture::processUntil([&] { return f.tray->panel().state().isHoveringRecommendation(); }));
  EXPECT_EQ(tint->opacity(), 0);
  const QPoint onButton = action->mapToScene(QPointF(action->width() / 2, action->height() / 2)).toPoint();
  QTest::mouseMove(&view, onButton);
  EXPECT_TRUE(TrayFixture::processUntil([&] { return tint->opacity() > 0; }));
  EXPECT_TRUE(action->property("hovered").toBool());
  EXPECT_TRUE(f.tray->panel().state().isHoveringRecommendation());

  // Off the cards: no hover anywhere.
  QTest::mouseMove(&view, QPoint(150, view.height() - 4));
  EXPECT_TRUE(TrayFixture::processUntil([&] { return !f.tray->panel().state().isHoveringRecommendation(); }));
  EXPECT_EQ(tint->opacity(), 0);
}

}  // namespace
}  // namespace corvane::menubar
