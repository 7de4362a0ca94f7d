// What the fake desktop services share: their command line ("--name value"
// pairs), a log of one JSON object a line, and serving one object under a
// well-known name on the session bus, whose address then goes to a file.
#pragma once

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtDBus/QDBusConnection>
#include <cstdio>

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

}  // namespace corvane::testing::fake_bus
