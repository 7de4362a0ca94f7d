// A desktop notification server for tests, run on a private bus
// (dbus-run-session). It owns org.freedesktop.Notifications, writes every
// Notify call to a log as one JSON line ({"call": {...}}), then, after an
// optional delay, a line {"replied": id} just before it answers with that
// id. Ids count from 41.
//
//   fake_notification_server --log FILE [--address-file FILE] [--delay-ms N]
//
// The bus address is written to the address file once the name is owned.
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusContext>
#include <QtDBus/QDBusMessage>
#include <cstdio>
#include <cstdlib>

namespace {

class Server final : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  Server(QString logPath, int delayMs) : logPath_(std::move(logPath)), delayMs_(delayMs) {}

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
                     {"hints", QJsonArray::fromStringList(hints.keys())},
                     {"expire_timeout", expireTimeout}};
    write(QJsonObject{{"call", call}});
    const uint id = next_++;
    if (delayMs_ <= 0) {
      write(QJsonObject{{"replied", static_cast<qint64>(id)}});
      return id;
    }
    setDelayedReply(true);
    const QDBusMessage request = message();
    QDBusConnection bus = connection();
    QTimer::singleShot(delayMs_, this, [this, request, bus, id]() mutable {
      write(QJsonObject{{"replied", static_cast<qint64>(id)}});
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
  void write(const QJsonObject& line) {
    QFile log(logPath_);
    if (!log.open(QIODevice::Append)) return;
    log.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + "\n");
  }

  QString logPath_;
  int delayMs_;
  uint next_ = 41;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QString log;
  QString addressFile;
  int delayMs = 0;
  const QStringList args = application.arguments();
  for (int i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "--log") log = args[i + 1];
    if (args[i] == "--address-file") addressFile = args[i + 1];
    if (args[i] == "--delay-ms") delayMs = args[i + 1].toInt();
  }
  if (log.isEmpty()) {
    std::fprintf(stderr, "usage: fake_notification_server --log FILE [--address-file FILE] [--delay-ms N]\n");
    return 2;
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  Server server(log, delayMs);
  if (!bus.isConnected() ||
      !bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                          QDBusConnection::ExportScriptableSlots) ||
      !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
    std::fprintf(stderr, "cannot serve on the session bus\n");
    return 1;
  }
  if (!addressFile.isEmpty()) {
    // Written whole under another name first, so a reader never sees half.
    QFile file(addressFile + ".part");
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    file.close();
    if (!QFile::rename(addressFile + ".part", addressFile)) return 1;
  }
  return application.exec();
}

#include "fake_notification_server.moc"
