// The status item on a private session bus, seen from a tray host's side:
// registration with a watcher that comes late or restarts, what the host
// reads, and clicks. And the desktop's colour scheme read from GSettings
// reaching the panel and the icon while the helper runs.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusPendingCall>
#include <QtTest/QSignalSpy>

#include "menubar/NotificationBus.h"
#include "menubar/app/DesktopTheme.h"
#include "menubar/app/PanelController.h"
#include "menubar/app/StatusNotifierItem.h"
#include "menubar/app/TrayDesktop.h"
#include "menubar/app/TrayFixture.h"
#include "menubar/app/TrayHost.h"

namespace corvane::menubar {
namespace {

using testing::TrayFixture;

constexpr int kBusCeilingMs = 30000;
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");

// Counts a D-Bus signal (QDBusConnection::connect wants a slot).
class SignalCounter final : public QObject {
  Q_OBJECT
 public Q_SLOTS:
  void hit() { ++count; }

 public:
  int count = 0;
};

// The item answers from this thread's event loop, so the host's calls
// wait while it runs.
QDBusMessage ask(QDBusConnection& bus, const QDBusMessage& call) {
  QDBusPendingCall pending = bus.asyncCall(call, kBusCeilingMs);
  TrayFixture::processUntil([&] { return pending.isFinished(); }, kBusCeilingMs);
  return pending.reply();
}

QVariantMap itemProperties(QDBusConnection& host, const QString& service) {
  QDBusMessage call = QDBusMessage::createMethodCall(service, kStatusNotifierItemPath,
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("GetAll"));
  call << kItemInterface;
  const QDBusMessage reply = ask(host, call);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return qdbus_cast<QVariantMap>(reply.arguments().first().value<QDBusArgument>());
}

TEST(StatusNotifierItem, AHostThatComesLaterOrRestartsGetsTheItemAndReadsItsNamedIcon) {
  testing::ScratchDir folder;
  testing::NotificationBus bus(folder.path(), 0, /*withServer=*/false);
  const QString address = QString::fromStdString(bus.address());
  // Connections of an earlier run in this process went with its bus.
  QDBusConnection::disconnectFromBus(QStringLiteral("status-item"));
  QDBusConnection::disconnectFromBus(QStringLiteral("status-host"));
  QDBusConnection itemBus = QDBusConnection::connectToBus(address, QStringLiteral("status-item"));
  QDBusConnection host = QDBusConnection::connectToBus(address, QStringLiteral("status-host"));
  ASSERT_TRUE(itemBus.isConnected());
  ASSERT_TRUE(host.isConnected());

  StatusNotifierItem item(itemBus, QStringLiteral("/opt/corvane/share/icons"));
  item.setTitle(QStringLiteral("Corvane Helper"));
  EXPECT_FALSE(item.start());  // no watcher yet
  EXPECT_FALSE(item.isHosted());

  auto watcher = std::make_unique<testing::NotifierWatcherProcess>(folder.path(), bus.address());
  ASSERT_TRUE(watcher->waitUntilServing());
  ASSERT_TRUE(TrayFixture::processUntil([&] { return item.isHosted(); }, kBusCeilingMs));
  const QString service = QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(::getpid());
  auto registrations = watcher->registrations();
  ASSERT_EQ(registrations.size(), 1u);
  EXPECT_EQ(registrations[0]["service"], service.toStdString());

  QVariantMap properties = itemProperties(host, service);
  EXPECT_EQ(properties.value("IconName").toString(), "corvanehelper-symbolic");
  EXPECT_EQ(properties.value("AttentionIconName").toString(), "corvanehelper-attention-symbolic");
  EXPECT_EQ(properties.value("IconThemePath").toString(), "/opt/corvane/share/icons");
  EXPECT_EQ(properties.value("Status").toString(), "Active");
  EXPECT_EQ(properties.value("Category").toString(), "ApplicationStatus");
  EXPECT_EQ(properties.value("Title").toString(), "Corvane Helper");
  EXPECT_FALSE(properties.value("ItemIsMenu").toBool());
  const auto tip = qdbus_cast<StatusNotifierToolTip>(properties.value("ToolTip").value<QDBusArgument>());
  EXPECT_EQ(tip.title, "Corvane Helper");
  // Pictures for hosts that cannot find the name: drawn at each size, ARGB
  // in network byte order, the middle dot in the glyph's colour.
  const auto pictures = qdbus_cast<StatusNotifierImages>(properties.value("IconPixmap").value<QDBusArgument>());
  ASSERT_EQ(pictures.size(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pictures[i].width, kStatusIconSizes[i]);
    EXPECT_EQ(pictures[i].pixels.size(), kStatusIconSizes[i] * kStatusIconSizes[i] * 4);
  }
  const auto& large = pictures[3];
  const auto* middle = reinterpret_cast<const unsigned char*>(large.pixels.constData()) + (16 * 32 + 16) * 4;
  EXPECT_EQ(QColor(middle[1], middle[2], middle[3], middle[0]), QColor(0x15, 0x17, 0x1C));

  // Attention switches the name; the host hears of it.
  SignalCounter newIcon;
  ASSERT_TRUE(host.connect(service, kStatusNotifierItemPath, kItemInterface, QStringLiteral("NewIcon"), &newIcon,
                           SLOT(hit())));
  item.setAttention(true);
  ASSERT_TRUE(TrayFixture::processUntil([&] { return newIcon.count > 0; }, kBusCeilingMs));
  EXPECT_EQ(itemProperties(host, service).value("IconName").toString(), "corvanehelper-attention-symbolic");

  // A click, with either button, where the host says it was.
  QSignalSpy clicks(&item, &StatusNotifierItem::activated);
  for (const char* method : {"Activate", "ContextMenu"}) {
    QDBusMessage click = QDBusMessage::createMethodCall(service, kStatusNotifierItemPath, kItemInterface,
                                                        QString::fromLatin1(method));
    click << 700 << 12;
    EXPECT_EQ(ask(host, click).type(), QDBusMessage::ReplyMessage) << method;
  }
  ASSERT_EQ(clicks.count(), 2);
  EXPECT_EQ(clicks.at(0).at(0).toPoint(), QPoint(700, 12));

  // The host goes away and comes back: the item registers again.
  watcher->stop();
  ASSERT_TRUE(TrayFixture::processUntil([&] { return !item.isHosted(); }, kBusCeilingMs));
  watcher = std::make_unique<testing::NotifierWatcherProcess>(folder.path(), bus.address());
  ASSERT_TRUE(watcher->waitUntilServing());
  ASSERT_TRUE(TrayFixture::processUntil([&] { return item.isHosted(); }, kBusCeilingMs));
  registrations = watcher->registrations();
  ASSERT_EQ(registrations.size(), 2u);
  EXPECT_EQ(registrations[1]["service"], service.toStdString());
}

TEST(StatusNotifierItem, WithoutASessionBusThereIsNoItem) {
  StatusNotifierItem item(QDBusConnection(QStringLiteral("never-connected")), QString());
  EXPECT_FALSE(item.start());
  EXPECT_FALSE(item.isHosted());
}

// A desktop without the settings portal: the colour scheme is GSettings'
// (the tests run on its in-memory backend, see TrayTestMain.cpp).
TEST(DesktopTheme, AGSettingsColourSchemeChangeRedrawsThePanelAndTheIcon) {
  GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      schemas == nullptr ? nullptr : g_settings_schema_source_lookup(schemas, "org.gnome.desktop.interface", TRUE);
  if (schema == nullptr) GTEST_SKIP() << "no org.gnome.desktop.interface schema (gsettings-desktop-schemas)";
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
  g_settings_schema_unref(schema);
  g_settings_set_string(settings, "color-scheme", "prefer-light");

  DesktopThemeSource source;
  TrayFixture::Options options;
  options.scenario = "ok";
  options.themeSource = &source;
  TrayFixture f(options);
  f.tray->start();
  auto& panel = f.tray->panel();
  EXPECT_EQ(panel.color("Background"), QColor(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(f.tray->host().statusIcon(32).pixelColor(16, 16), QColor(0x15, 0x17, 0x1C));

  g_settings_set_string(settings, "color-scheme", "prefer-dark");
  EXPECT_TRUE(TrayFixture::processUntil([&] { return panel.color("Background") == QColor(0x11, 0x11, 0x14); }));
  EXPECT_EQ(f.tray->host().statusIcon(32).pixelColor(16, 16), QColor(0xF2, 0xF3, 0xF5));

  g_settings_reset(settings, "color-scheme");
  EXPECT_TRUE(TrayFixture::processUntil([&] { return panel.color("Background") == QColor(0xFF, 0xFF, 0xFF); }));
  g_object_unref(settings);
}

}  // namespace
}  // namespace corvane::menubar

#include "StatusNotifierItemTest.moc"
