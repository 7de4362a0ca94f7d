// The lost-access notice on a private bus with a fake notification server:
// what is sent, the id kept for replacing it, and that nothing waits.
#include "menubar/app/DesktopNotifications.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusConnection>

#include "menubar/NotificationBus.h"
#include "menubar/app/TrayApplication.h"
#include "menubar/app/TrayFixture.h"
#include "menubar/model/StringKeys.h"

namespace corvane::menubar {
namespace {

using testing::NotificationBus;
using testing::ScratchDir;
using testing::TrayFixture;

// A connection of its own to the private bus, closed at the end.
class Connection {
 public:
  explicit Connection(const std::string& address)
      : name_(QStringLiteral("notices-%1").arg(++count_)),
        bus_(QDBusConnection::connectToBus(QString::fromStdString(address), name_)) {}
  ~Connection() { QDBusConnection::disconnectFromBus(name_); }
  const QDBusConnection& bus() const { return bus_; }

 private:
  static inline int count_ = 0;
  QString name_;
  QDBusConnection bus_;
};

// A ceiling for the server's answer, not a timing.
constexpr int kAnswerCeilingMs = 30000;

Localizer texts(const std::string& language) {
  return Localizer(loadStringTable(language), loadStringTable(std::string(kBaseLanguage)));
}

std::optional<double> keptId(const InMemoryDefaults& defaults) {
  return defaults.number(defaults_keys::fullDiskAccessLostNoticeId);
}

// The notices of one tray on a connection, in one language, counting the
// answers they got.
struct Notifier {
  explicit Notifier(const QDBusConnection& bus, const std::string& language = "en")
      : localizer(texts(language)), notices(bus, defaults, localizer) {
    QObject::connect(&notices, &DesktopNotifications::answered, [this] { ++answers; });
  }
  bool awaitAnswers(int count) {
    return TrayFixture::processUntil([&] { return answers == count; }, kAnswerCeilingMs);
  }

  InMemoryDefaults defaults;
  const Localizer localizer;
  DesktopNotifications notices;
  int answers = 0;
};

TEST(DesktopNotifications, SendsTheNoticeAndReplacesItByTheIdTheServerGave) {
  ScratchDir dir;
  NotificationBus server(dir.path());
  Connection connection(server.address());
  Notifier tray(connection.bus());
  const Localizer& english = tray.localizer;

  tray.notices.requestAuthorization();  // nothing to ask on the desktop
  tray.notices.postFullDiskAccessLost();
  ASSERT_TRUE(tray.awaitAnswers(1));
  auto calls = server.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["app_name"], "Corvane Helper");
  EXPECT_EQ(calls[0]["replaces_id"], 0);
  EXPECT_EQ(calls[0]["app_icon"], "corvanehelper");
  EXPECT_EQ(calls[0]["summary"], english.text(string_keys::notificationsFdaLostTitle));
  EXPECT_EQ(calls[0]["body"], english.text(string_keys::notificationsFdaLostBody));
  EXPECT_TRUE(calls[0]["actions"].empty());
  // The desktop's default sound for a new message, and the helper's entry.
  EXPECT_EQ(calls[0]["hints"], (nlohmann::json{{"sound-name", "message-new-instant"},
                                               {"suppress-sound", false},
                                               {"desktop-entry", "corvanehelper"}}));
  EXPECT_EQ(calls[0]["expire_timeout"], -1);
  EXPECT_EQ(keptId(tray.defaults), 41);

  tray.notices.postFullDiskAccessLost();
  ASSERT_TRUE(tray.awaitAnswers(2));
  calls = server.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1]["replaces_id"], 41);
  EXPECT_EQ(keptId(tray.defaults), 42);
}

TEST(DesktopNotifications, InRussianWhenTheTextsAreRussian) {
  ScratchDir dir;
  NotificationBus server(dir.path());
  Connection connection(server.address());
  Notifier tray(connection.bus(), "ru");
  tray.defaults.setText(defaults_keys::fullDiskAccessLostNoticeId, "41");  // not a number: no id to replace
  tray.notices.postFullDiskAccessLost();
  ASSERT_TRUE(tray.awaitAnswers(1));
  const auto calls = server.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["summary"], "Полный доступ к диску отключён");
  EXPECT_EQ(calls[0]["replaces_id"], 0);
}

TEST(DesktopNotifications, NeverWaitsForTheServer) {
  ScratchDir dir;
  NotificationBus server(dir.path(), /*delayMs=*/1500);
  Connection connection(server.address());
  Notifier tray(connection.bus());

  tray.notices.postFullDiskAccessLost();
  // Back before the server answered: it writes its answer to the log
  // before sending it, and there is none yet.
  for (const auto& line : server.lines()) EXPECT_FALSE(line.contains("replied"));
  EXPECT_FALSE(keptId(tray.defaults));
  ASSERT_TRUE(tray.awaitAnswers(1));
  EXPECT_EQ(keptId(tray.defaults), 41);
}

TEST(DesktopNotifications, WithoutAServerOrABusNothingIsShownOrKept) {
  ScratchDir dir;
  {
    NotificationBus bare(dir.path(), 0, /*withServer=*/false);
    Connection connection(bare.address());
    Notifier tray(connection.bus());
    tray.notices.postFullDiskAccessLost();
    ASSERT_TRUE(tray.awaitAnswers(1));  // an error, dropped
    EXPECT_FALSE(tray.defaults.contains(defaults_keys::fullDiskAccessLostNoticeId));
  }
  Connection nowhere("unix:path=" + dir.path() + "/no-bus-here");
  ASSERT_FALSE(nowhere.bus().isConnected());
  Notifier tray(nowhere.bus());
  tray.notices.postFullDiskAccessLost();  // returns at once, sends nothing
  QCoreApplication::processEvents();
  EXPECT_FALSE(tray.defaults.contains(defaults_keys::fullDiskAccessLostNoticeId));
}

}  // namespace
}  // namespace corvane::menubar
