// A desktop notification server for tests, run on a private bus
// (dbus-run-session). It owns org.freedesktop.Notifications, writes every
// Notify call to a log as one JSON line ({"call": {...}}, the hints as an
// object of their values), then, after an
// optional delay, a line {"replied": id} just before it answers with that
// id. Ids count from 41.
//
//   fake_notification_server --log FILE [--address-file FILE] [--delay-ms N]
//
// The bus address is written to the address file once the name is owned.
#include <QtCore/QCoreApplication>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusContext>
#include <QtDBus/QDBusMessage>

#include "FakeBusService.h"

namespace {

class Server final : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  Server(QString logPath, int delayMs) : log_(std::move(logPath)), delayMs_(delayMs) {}

 public Q_SLOTS:
  Q_SCRIPTABLE uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                           const QString& body, const QStringList& actions, const QVariantMap& hints,
                           int expireTimeout) {
    QJsonObject call{{"app_name", appName},
                     {"replaces_id", static_cast<qint64>(replacesId)},
                     {"app_icon", appIcon},
                     {"summary", summary},
                     {"body", body},
                     {"actions", QJsonArray::fromStringList(actions)},
                     {"hints", QJsonObject::fromVariantMap(hints)},
                     {"expire_timeout", expireTimeout}};
    log_.write(QJsonObject{{"call", call}});
    const uint id = next_++;
    if (delayMs_ <= 0) {
      log_.write(QJsonObject{{"replied", static_cast<qint64>(id)}});
      return id;
    }
    setDelayedReply(true);
    const QDBusMessage request = message();
    QDBusConnection bus = connection();
    QTimer::singleShot(delayMs_, this, [this, request, bus, id]() mutable {
      log_.write(QJsonObject{{"replied", static_cast<qint64>(id)}});
      bus.send(request.createReply(QVariant::fromValue(id)));
    });
    return 0;
  }
  Q_SCRIPTABLE QStringList GetCapabilities() { return {QStringLiteral("body")}; }
  Q_SCRIPTABLE void CloseNotification(uint) {}
  Q_SCRIPTABLE QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
    vendor = QStringLiteral("tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
  }

 private:
  corvane::testing::fake_bus::JsonLog log_;
  int delayMs_;
  uint next_ = 41;
};

}  // namespace

int main(int argc, char** argv) {
  return corvane::testing::fake_bus::serveFromCommandLine(
      argc, argv, "fake_notification_server --log FILE [--address-file FILE] [--delay-ms N]",
      QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"),
      QDBusConnection::ExportScriptableSlots, [](const QMap<QString, QString>& options) {
        return std::make_unique<Server>(options.value(QStringLiteral("--log")),
                                        options.value(QStringLiteral("--delay-ms")).toInt());
      });
}

#include "fake_notification_server.moc"
