// What the fake desktop services share: their command line ("--name value"
// pairs), a log of one JSON object a line, and serving one object under a
// well-known name on the session bus, whose address then goes to a file.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtDBus/QDBusConnection>
#include <cstdio>
#include <memory>

namespace corvane::testing::fake_bus {

// The value of each "--name value" pair, by name.
inline QMap<QString, QString> options(const QStringList& arguments) {
  QMap<QString, QString> values;
  for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) values.insert(arguments[i], arguments[i + 1]);
  return values;
}

// Appends lines to the log file, opened anew for each so that a reader sees
// every line as soon as it is written.
class JsonLog {
 public:
  explicit JsonLog(QString path) : path_(std::move(path)) {}
  void write(const QJsonObject& line) const {
    QFile log(path_);
    if (!log.open(QIODevice::Append)) return;
    log.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + "\n");
  }

 private:
  QString path_;
};

// Exports the object at `path` and owns `service`; then writes the bus
// address to addressFile, when given, whole under another name first so that
// a reader never sees half of it. False when any of it fails.
inline bool serve(QObject& object, const QString& path, const QString& service,
                  QDBusConnection::RegisterOptions exported, const QString& addressFile) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.registerObject(path, &object, exported) || !bus.registerService(service)) {
    std::fprintf(stderr, "cannot serve on the session bus\n");
    return false;
  }
  if (addressFile.isEmpty()) return true;
  QFile file(addressFile + ".part");
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
  file.close();
  return QFile::rename(addressFile + ".part", addressFile);
}

// The whole program: reads the command line, which must name the log
// ("--log FILE"; `usage` otherwise), makes the object from the options and
// serves it until killed. 2 for a bad command line, 1 when it cannot serve.
template <typename MakeObject>
int serveFromCommandLine(int argc, char** argv, const char* usage, const QString& path, const QString& service,
                         QDBusConnection::RegisterOptions exported, MakeObject makeObject) {
  QCoreApplication application(argc, argv);
  const auto values = options(application.arguments());
  if (values.value(QStringLiteral("--log")).isEmpty()) {
    std::fprintf(stderr, "usage: %s\n", usage);
    return 2;
  }
  const std::unique_ptr<QObject> object = makeObject(values);
  if (!serve(*object, path, service, exported, values.value(QStringLiteral("--address-file")))) return 1;
  return application.exec();
}

}  // namespace corvane::testing::fake_bus
