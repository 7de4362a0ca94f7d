#include "menubar/app/StatusNotifierItem.h"

#include <unistd.h>

#include <QtCore/QtEndian>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusServiceWatcher>
#include <QtDBus/QDBusVariant>

namespace corvane::menubar {

namespace {

const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
// A watcher answers at once; one that does not is treated as absent for
// now and tried again when it re-appears.
constexpr int kWatcherCallMs = 1000;

}  // namespace

QDBusArgument& operator<<(QDBusArgument& out, const StatusNotifierImage& image) {
  out.beginStructure();
  out << image.width << image.height << image.pixels;
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, StatusNotifierImage& image) {
  in.beginStructure();
  in >> image.width >> image.height >> image.pixels;
  in.endStructure();
  return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const StatusNotifierToolTip& tip) {
  out.beginStructure();
  out << tip.iconName << tip.images << tip.title << tip.description;
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, StatusNotifierToolTip& tip) {
  in.beginStructure();
  in >> tip.iconName >> tip.images >> tip.title >> tip.description;
  in.endStructure();
  return in;
}

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, QString iconThemePath, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), iconThemePath_(std::move(iconThemePath)) {
  qDBusRegisterMetaType<StatusNotifierImage>();
  qDBusRegisterMetaType<StatusNotifierImages>();
  qDBusRegisterMetaType<StatusNotifierToolTip>();
}

StatusNotifierItem::~StatusNotifierItem() {
  if (!started_) return;
  bus_.unregisterObject(kStatusNotifierItemPath);
  bus_.unregisterService(serviceName_);
}

bool StatusNotifierItem::start() {
  if (started_) return hosted_;
  if (!bus_.isConnected()) return false;
  started_ = true;
  serviceName_ = QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(::getpid());
  if (!bus_.registerObject(kStatusNotifierItemPath, this, QDBusConnection::ExportScriptableContents) ||
      !bus_.registerService(serviceName_))
    return false;

  watcher_ = new QDBusServiceWatcher(kStatusNotifierWatcherService, bus_, QDBusServiceWatcher::WatchForOwnerChange,
                                     this);
  connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString&, const QString&, const QString& newOwner) {
            ++generation_;
            if (newOwner.isEmpty()) {
              setHosted(false);
              return;
            }
            registerWithWatcher(false);
          });
  bus_.connect(kStatusNotifierWatcherService, kWatcherPath, kWatcherInterface,
               QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(hostRegistered()));
  bus_.connect(kStatusNotifierWatcherService, kWatcherPath, kWatcherInterface,
               QStringLiteral("StatusNotifierHostUnregistered"), this, SLOT(hostUnregistered()));

  if (bus_.interface()->isServiceRegistered(kStatusNotifierWatcherService)) registerWithWatcher(true);
  return hosted_;
}

void StatusNotifierItem::registerWithWatcher(bool wait) {
  const int generation = generation_;
  QDBusMessage call = QDBusMessage::createMethodCall(kStatusNotifierWatcherService, kWatcherPath, kWatcherInterface,
                                                     QStringLiteral("RegisterStatusNotifierItem"));
  call << serviceName_;
  whenAnswered(bus_.asyncCall(call, kWatcherCallMs), wait, [this, generation](const QDBusPendingCall& reply) {
    if (generation != generation_) return;
    if (reply.isError()) {
      setHosted(false);
      return;
    }
    readHostRegistered(generation, false);
  });
}

void StatusNotifierItem::readHostRegistered(int generation, bool wait) {
  QDBusMessage get = QDBusMessage::createMethodCall(kStatusNotifierWatcherService, kWatcherPath,
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get << kWatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
  whenAnswered(bus_.asyncCall(get, kWatcherCallMs), wait, [this, generation](const QDBusPendingCall& call) {
    if (generation != generation_) return;
    // A watcher that cannot say is taken at its word that it took the item.
    const QDBusPendingReply<QDBusVariant> reply = call;
    setHosted(reply.isError() || reply.value().variant().toBool());
  });
}

void StatusNotifierItem::whenAnswered(QDBusPendingCall call, bool wait,
                                      std::function<void(const QDBusPendingCall&)> handle) {
  if (wait) {
    // At start the answer is wanted before the event loop runs.
    call.waitForFinished();
    handle(call);
    return;
  }
  auto* pending = new QDBusPendingCallWatcher(call, this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [pending, handle = std::move(handle)] {
    pending->deleteLater();
    handle(*pending);
  });
}

void StatusNotifierItem::hostRegistered() {
  if (watcher_ != nullptr && bus_.interface()->isServiceRegistered(kStatusNotifierWatcherService)) setHosted(true);
}

void StatusNotifierItem::hostUnregistered() { readHostRegistered(generation_, false); }

void StatusNotifierItem::setHosted(bool hosted) {
  if (hosted == hosted_) return;
  hosted_ = hosted;
  Q_EMIT hostedChanged(hosted_);
}

void StatusNotifierItem::setAttention(bool attention) {
  if (attention == attention_) return;
  attention_ = attention;
  Q_EMIT NewIcon();
}

void StatusNotifierItem::setTitle(const QString& title) {
  if (title == title_) return;
  title_ = title;
  Q_EMIT NewTitle();
  Q_EMIT NewToolTip();
}

void StatusNotifierItem::setColors(const StatusIconColors& colors) {
  if (colors == colors_) return;
  colors_ = colors;
  Q_EMIT NewIcon();
  Q_EMIT NewAttentionIcon();
}

StatusNotifierImages StatusNotifierItem::pictures(bool attention) const {
  StatusNotifierImages images;
  for (const int side : kStatusIconSizes) {
    const QImage image = renderStatusIcon(QSize(side, side), attention, colors_).convertToFormat(QImage::Format_ARGB32);
    StatusNotifierImage picture{side, side, QByteArray(side * side * 4, Qt::Uninitialized)};
    auto* out = reinterpret_cast<uchar*>(picture.pixels.data());
    for (int y = 0; y < side; ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = 0; x < side; ++x, out += 4) qToBigEndian<quint32>(row[x], out);
    }
    images.append(picture);
  }
  return images;
}

void StatusNotifierItem::Activate(int x, int y) { Q_EMIT activated(QPoint(x, y)); }

// The panel holds every action, so the secondary button opens it too.
void StatusNotifierItem::ContextMenu(int x, int y) { Q_EMIT activated(QPoint(x, y)); }

void StatusNotifierItem::SecondaryActivate(int, int) {}

void StatusNotifierItem::Scroll(int, const QString&) {}

}  // namespace corvane::menubar
