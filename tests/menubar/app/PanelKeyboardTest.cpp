// The panel from the keyboard: Escape, Tab and Shift-Tab with a visible
// focus ring, the arrows over the cards, Enter and Space on a button.
#include <gtest/gtest.h>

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
using testing::near;
using testing::settledGrab;

class KeyboardPanel {
 public:
  explicit KeyboardPanel(const char* scenario, const char* appearance = "light") : f(scenario, appearance) {
    f.tray->start();
    f.tray->host().showPanel();
    settledGrab(view());
  }
  QQuickView& view() { return f.tray->host().panelView(); }
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(&view(), key, modifiers);
    QCoreApplication::processEvents();
  }
  QString focused() {
    QQuickItem* item = view().activeFocusItem();
    return item != nullptr ? item->objectName() : QString();
  }
  QQuickItem* ring() {
    QQuickItem* item = view().activeFocusItem();
    return item != nullptr ? item->findChild<QQuickItem*>(QStringLiteral("focusRing")) : nullptr;
  }
  TrayFixture f;
};

TEST(PanelKeyboard, TabWalksTheButtonsInOrderAndBack) {
  KeyboardPanel p("multi");
  // Opened: no button has focus, so no ring shows.
  EXPECT_EQ(p.view().activeFocusItem(), p.view().rootObject());
  QStringList forward;
  for (int i = 0; i < 8; ++i) {
    p.key(Qt::Key_Tab);
    forward << p.focused();
    ASSERT_NE(p.ring(), nullptr) << forward.join(',').toStdString();
    EXPECT_TRUE(p.ring()->isVisible());
  }
  // The card's action, a dot per card, Open Corvane, then the footer.
  const int cards = static_cast<int>(p.f.tray->panel().cards().size());
  QStringList expected{"cardAction"};
  for (int i = 0; i < cards; ++i) expected << QString();  // dots
  expected << "openMainApp" << "settingsButton" << "quitHelper";
  ASSERT_LE(expected.size(), forward.size());
  EXPECT_EQ(forward.mid(0, expected.size()), expected);

  // Shift-Tab walks back.
  p.key(Qt::Key_Backtab, Qt::ShiftModifier);
  const QString back = p.focused();
  p.key(Qt::Key_Tab);
  p.key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(p.focused(), back);
}

TEST(PanelKeyboard, EnterAndSpacePressTheFocusedButton) {
  KeyboardPanel p("ok");
  // Shift-Tab from the start reaches the last button: Quit.
  p.key(Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_EQ(p.focused(), "quitHelper");
  p.key(Qt::Key_Space);
  EXPECT_EQ(p.f.counts.quit, 1);
  p.key(Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_EQ(p.focused(), "settingsButton");
  p.key(Qt::Key_Return);
  EXPECT_EQ(p.f.tray->panel().screen(), PanelController::SettingsScreen);
  p.key(Qt::Key_Enter);
  EXPECT_EQ(p.f.tray->panel().screen(), PanelController::MainScreen);
  // The press happens when the key comes up, as with the pointer.
  QTest::keyPress(&p.view(), Qt::Key_Space);
  QCoreApplication::processEvents();
  EXPECT_EQ(p.f.tray->panel().screen(), PanelController::MainScreen);
  QTest::keyRelease(&p.view(), Qt::Key_Space);
  QCoreApplication::processEvents();
  EXPECT_EQ(p.f.tray->panel().screen(), PanelController::SettingsScreen);
}

TEST(PanelKeyboard, ArrowsPageTheCardsAndStopAtTheEnds) {
  KeyboardPanel p("multi");
  auto& panel = p.f.tray->panel();
  const int last = static_cast<int>(panel.cards().size()) - 1;
  ASSERT_GE(last, 1);
  p.key(Qt::Key_Left);
  EXPECT_EQ(panel.currentPage(), 0);
  for (int i = 0; i < last + 2; ++i) p.key(Qt::Key_Right);
  TrayFixture::processUntil([&] { return panel.currentPage() == last; });
  EXPECT_EQ(panel.currentPage(), last);
  p.key(Qt::Key_Left);
  TrayFixture::processUntil([&] { return panel.currentPage() == last - 1; });
  EXPECT_EQ(panel.currentPage(), last - 1);
  // Also with a button focused.
  p.key(Qt::Key_Tab);
  p.key(Qt::Key_Right);
  TrayFixture::processUntil([&] { return panel.currentPage() == last; });
  EXPECT_EQ(panel.currentPage(), last);
}

TEST(PanelKeyboard, EscapeClosesAndReopeningStartsWithoutFocus) {
  KeyboardPanel p("ok");
  p.key(Qt::Key_Tab);
  ASSERT_NE(p.ring(), nullptr);
  p.key(Qt::Key_Escape);
  EXPECT_FALSE(p.f.tray->host().isPanelVisible());
  p.f.tray->host().showPanel();
  settledGrab(p.view());
  EXPECT_EQ(p.view().activeFocusItem(), p.view().rootObject());
}

// The ring is drawn in the accent colour around the focused button, in
// both appearances.
TEST(PanelKeyboard, FocusRingIsDrawn) {
  for (const char* appearance : {"light", "dark"}) {
    KeyboardPanel p("multi", appearance);
    p.key(Qt::Key_Tab);
    ASSERT_EQ(p.focused(), "cardAction");
    const QImage image = settledGrab(p.view());
    QQuickItem* ring = p.ring();
    ASSERT_NE(ring, nullptr);
    const QRectF box = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
    const QPoint left(qRound(box.left() + 1), qRound(box.center().y()));
    EXPECT_TRUE(near(image.pixelColor(left), p.f.tray->panel().color("AppPrimary"), 24))
        << image.pixelColor(left).name().toStdString();
    expectMatchesReference(image, QStringLiteral("panel-focus-card-action-%1").arg(appearance));

    p.key(Qt::Key_Backtab, Qt::ShiftModifier);  // from the first button round to the last
    ASSERT_EQ(p.focused(), "quitHelper");
    expectMatchesReference(settledGrab(p.view()), QStringLiteral("panel-focus-quit-%1").arg(appearance));
  }
}

// Hover and press tint every button's whole target; Quit's target is more
// than its word.
TEST(PanelButtons, EveryButtonHasATargetOfAtLeast24AndFeedback) {
  KeyboardPanel p("multi");
  QQuickView& view = p.view();
  int buttons = 0;
  for (QQuickItem* item : view.rootObject()->findChildren<QQuickItem*>()) {
    if (!item->isVisible() || item->property("activeFocusOnTab").toBool() == false) continue;
    if (item->findChild<QQuickItem*>(QStringLiteral("pressTint")) == nullptr) continue;
    ++buttons;
    EXPECT_GE(item->width(), 24) << item->objectName().toStdString();
    EXPECT_GE(item->height(), 24) << item->objectName().toStdString();
  }
  EXPECT_GE(buttons, 5);

  QQuickItem* quit = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("quitHelper"));
  ASSERT_NE(quit, nullptr);
  QQuickItem* tint = quit->findChild<QQuickItem*>(QStringLiteral("pressTint"));
  ASSERT_NE(tint, nullptr);
  EXPECT_EQ(tint->opacity(), 0);
  // A corner of the target, off the word itself.
  const QPoint corner = quit->mapToScene(QPointF(2, 2)).toPoint();
  QTest::mouseMove(&view, corner);
  TrayFixture::processUntil([&] { return tint->opacity() > 0; });
  const qreal hover = tint->opacity();
  EXPECT_GT(hover, 0);
  QTest::mousePress(&view, Qt::LeftButton, {}, corner);
  QCoreApplication::processEvents();
  EXPECT_GT(tint->opacity(), hover);
  QTest::mouseRelease(&view, Qt::LeftButton, {}, corner);
  QCoreApplication::processEvents();
  EXPECT_EQ(p.f.counts.quit, 1);
}

}  // namespace
}  // namespace corvane::menubar
