// A status-notifier watcher for tests, run on a private bus: the desktop's
// tray host as status items see it. It owns org.kde.StatusNotifierWatcher,
// says a host is registered, and writes every item registration to a log as
// one JSON line ({"registered": {"service": ..., "path": ...}}).
//
//   fake_status_notifier_watcher --log FILE [--address-file FILE]
//
// The bus address is written to the address file once the name is owned.
#include <QtCore/QCoreApplication>
#include <QtCore/QJsonObject>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusContext>
#include <QtDBus/QDBusMessage>

#include "FakeBusService.h"

namespace {

class Watcher final : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items SCRIPTABLE true)
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered SCRIPTABLE true)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion SCRIPTABLE true)

 public:
  explicit Watcher(QString logPath) : log_(std::move(logPath)) {}

  QStringList items() const { return items_; }
  bool hostRegistered() const { return true; }
  int protocolVersion() const { return 0; }

 public Q_SLOTS:
  // The argument is the item's bus name, or its object path on the
  // caller's own connection.
  Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& serviceOrPath) {
    const bool isPath = serviceOrPath.startsWith(u'/');
    const QString service = isPath ? message().service() : serviceOrPath;
    const QString path = isPath ? serviceOrPath : QStringLiteral("/StatusNotifierItem");
    items_.append(service + path);
    log_.write(QJsonObject{{"registered", QJsonObject{{"service", service}, {"path", path}}}});
    Q_EMIT StatusNotifierItemRegistered(service + path);
  }
  Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString&) {}

 Q_SIGNALS:
  Q_SCRIPTABLE void StatusNotifierItemRegistered(const QString& item);
  Q_SCRIPTABLE void StatusNotifierItemUnregistered(const QString& item);
  Q_SCRIPTABLE void StatusNotifierHostRegistered();

 private:
  corvane::testing::fake_bus::JsonLog log_;
  QStringList items_;
};

}  // namespace

int main(int argc, char** argv) {
  return corvane::testing::fake_bus::serveFromCommandLine(
      argc, argv, "fake_status_notifier_watcher --log FILE [--address-file FILE]",
      QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("org.kde.StatusNotifierWatcher"),
      QDBusConnection::ExportScriptableContents, [](const QMap<QString, QString>& options) {
        return std::make_unique<Watcher>(options.value(QStringLiteral("--log")));
      });
}

#include "fake_status_notifier_watcher.moc"
