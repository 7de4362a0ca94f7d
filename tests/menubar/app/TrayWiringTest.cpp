#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtGui/QWheelEvent>
#include <QtQuick/QQuickView>
#include <chrono>
#include <thread>

#include "menubar/app/PanelController.h"
#include "menubar/app/QtMainQueue.h"
#include "menubar/app/SetupWindow.h"
#include "menubar/app/TrayHost.h"
#include "menubar/app/TrayFixture.h"

namespace corvane::menubar {
namespace {

using testing::TrayFixture;

TEST(TrayLaunch, RefreshesOnceRunsTheLaunchCheckAndCarriesOnWithoutATray) {
  TrayFixture f;
  int publishes = 0;
  f.tray->start();
  f.tray->status().setOnPublish([&] { ++publishes; });
  EXPECT_EQ(f.memory.reads, 2);  // the pressure baseline and the first refresh
  EXPECT_EQ(f.notices.journal, std::vector<std::string>{"authorization"});  // the launch check, once
  EXPECT_FALSE(f.tray->host().hasStatusItem());  // offscreen has no tray
  EXPECT_FALSE(f.tray->host().isPanelBuilt());   // nothing built until opened
  EXPECT_EQ(publishes, 0);
}

TEST(TrayLaunch, AnAdmittedClientTriggersOneRefreshOnTheMainThread) {
  TrayFixture f;
  f.tray->start();
  int publishes = 0;
  f.tray->status().setOnPublish([&] { ++publishes; });
  std::thread socketThread([&] { f.notifications.post(platform::notifications::clientConnected); });
  socketThread.join();
  EXPECT_EQ(publishes, 0);  // not on the socket thread
  EXPECT_TRUE(TrayFixture::processUntil([&] { return publishes == 1; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(publishes, 1);
}

TEST(TrayLaunch, ABurstOfClientsQueuesOneRefreshAtATimeOnTheEventLoop) {
  TrayFixture f;
  f.tray->start();
  int publishes = 0;
  f.tray->status().setOnPublish([&] { ++publishes; });
  // The socket service's road: each admitted client's notification is
  // posted through the event loop, here while the loop is busy elsewhere.
  QElapsedTimer elapsed;
  elapsed.start();
  QtMainQueue socketSide(QCoreApplication::instance());
  std::thread socketThread([&] {
    for (int i = 0; i < 100'000; ++i)
      socketSide.post([&] { f.notifications.post(platform::notifications::clientConnected); });
  });
  socketThread.join();
  // The refresh runs after the last of them (a ceiling for slow builds).
  EXPECT_TRUE(TrayFixture::processUntil([&] { return publishes >= 1; }, 120000));
  QCoreApplication::processEvents();
  // The status also refreshes every minute on its own; a sanitizer build on
  // a loaded machine can take that long for the burst.
  const int timed = static_cast<int>(elapsed.elapsed() / std::chrono::milliseconds(kStatusRefreshInterval).count());
  EXPECT_GE(publishes, 1);
  EXPECT_LE(publishes, 1 + timed) << "the burst took " << elapsed.elapsed() << " ms";

  // A client after that refresh gets a refresh of its own.
  const int before = publishes;
  f.notifications.post(platform::notifications::clientConnected);
  EXPECT_TRUE(TrayFixture::processUntil([&] { return publishes == before + 1; }));
}

TEST(TrayPanel, OpeningThePanelAndActivationRefreshTheStatus) {
  TrayFixture f;
  f.tray->start();
  const int readsBefore = f.memory.reads;
  f.tray->applicationActivated();  // no panel content yet: no refresh
  EXPECT_EQ(f.memory.reads, readsBefore);

  f.tray->host().showPanel();
  EXPECT_EQ(f.memory.reads, readsBefore + 1);
  f.tray->applicationActivated();  // now the panel content refreshes too
  EXPECT_EQ(f.memory.reads, readsBefore + 2);
}

TEST(TrayPanel, ReopeningShowsTheMainScreenAndTheFirstCard) {
  TrayFixture f("multi");
  f.tray->start();
  auto& host = f.tray->host();
  auto& panel = f.tray->panel();
  host.showPanel();
  panel.goToPage(2);
  panel.toggleSettings();
  EXPECT_EQ(panel.screen(), PanelController::SettingsScreen);
  host.hidePanel();
  host.showPanel();
  EXPECT_EQ(panel.screen(), PanelController::MainScreen);
  EXPECT_EQ(panel.currentPage(), 0);
}

TEST(TrayPanel, CardActionsReachTheirHooksAndLinks) {
  TrayFixture f("memory");
  f.tray->start();
  auto& panel = f.tray->panel();
  panel.performCard(0);  // free memory: the memory screen, with its own model
  EXPECT_EQ(panel.screen(), PanelController::MemoryScreen);
  EXPECT_NE(panel.memoryScreen(), nullptr);
  panel.toggleSettings();  // memory -> settings: the model is let go
  EXPECT_EQ(panel.screen(), PanelController::SettingsScreen);
  EXPECT_EQ(panel.memoryScreen(), nullptr);
  EXPECT_TRUE(f.journal.empty());

  f.defaults.setText(defaults_keys::menuScenario, "noAccess");
  f.tray->status().refresh();
  panel.back();
  panel.performCard(0);
  EXPECT_TRUE(f.tray->setupWindow().isVisible());

  f.defaults.setText(defaults_keys::menuScenario, "stale");
  f.tray->status().refresh();
  f.mainApp.running = true;
  panel.performCard(0);
  EXPECT_EQ(f.groupSuite.text(defaults_keys::launchDestination), "smartScan");
  EXPECT_EQ(f.journal, std::vector<std::string>{"openUrl corvane://smart-scan"});

  panel.quit();
  EXPECT_EQ(f.counts.quit, 1);
}

TEST(TrayPanel, TheUpdateLinkFollowsThePublishedVersion) {
  TrayFixture f("ok");
  f.tray->start();
  auto& panel = f.tray->panel();
  EXPECT_FALSE(panel.hasUpdate());
  f.defaults.setText(defaults_keys::publishedVersion, "1.3.0");
  f.tray->status().refresh();
  EXPECT_TRUE(panel.hasUpdate());
  EXPECT_EQ(panel.updateText(), "Download 1.3.0");
  panel.openUpdateLink();
  EXPECT_EQ(f.journal, std::vector<std::string>{"openUrl https://corvane.app/#extension"});
}

QWheelEvent wheel(int angleY) {
  return QWheelEvent(QPointF(150, 40), QPointF(150, 40), QPoint(), QPoint(0, angleY), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
}

TEST(TrayPanel, TheScrollMonitorRunsOnlyWhileCardsAreOnScreen) {
  TrayFixture f("multi");
  f.tray->start();
  auto& panel = f.tray->panel();
  EXPECT_FALSE(panel.swipe().isMonitoring());
  f.tray->host().showPanel();
  EXPECT_TRUE(panel.swipe().isMonitoring());

  auto event = wheel(-120);
  EXPECT_FALSE(panel.handleWheel(event));  // not over the cards: passed on
  panel.setHovering(true);
  f.clock.advance(std::chrono::seconds(1));
  auto next = wheel(-120);
  EXPECT_TRUE(panel.handleWheel(next));
  EXPECT_EQ(panel.currentPage(), 1);

  panel.toggleSettings();
  EXPECT_FALSE(panel.swipe().isMonitoring());
  panel.toggleSettings();
  EXPECT_TRUE(panel.swipe().isMonitoring());
  f.tray->host().hidePanel();
  EXPECT_FALSE(panel.swipe().isMonitoring());
}

TEST(TrayPanel, AWheelEventOnThePanelWindowGoesThroughTheMonitor) {
  TrayFixture f("multi");
  f.tray->start();
  auto& panel = f.tray->panel();
  f.tray->host().showPanel();
  panel.setHovering(true);
  auto event = wheel(-120);
  QCoreApplication::sendEvent(&f.tray->host().panelView(), &event);
  EXPECT_EQ(panel.currentPage(), 1);
}

TEST(TrayStatusIcon, TheBadgeFollowsTheRecommendations) {
  TrayFixture quiet("updates");
  quiet.tray->start();
  EXPECT_FALSE(quiet.tray->panel().attention());
  EXPECT_EQ(quiet.tray->panel().statusAccessibility(), "Corvane Helper");

  TrayFixture loud("lowDisk");
  loud.tray->start();
  EXPECT_TRUE(loud.tray->panel().attention());
  EXPECT_EQ(loud.tray->panel().statusAccessibility(), "Corvane Helper needs your attention");
  // The badge sits in the bottom-trailing corner in the warning colour.
  const QImage plain = quiet.tray->host().statusIcon();
  const QImage badged = loud.tray->host().statusIcon();
  ASSERT_EQ(plain.size(), QSize(32, 32));
  const QColor corner = badged.pixelColor(28, 28);
  EXPECT_EQ(corner.rgb(), QColor(0xB4, 0x53, 0x09).rgb());
  EXPECT_NE(plain.pixelColor(28, 28).rgb(), corner.rgb());
}

}  // namespace
}  // namespace corvane::menubar
