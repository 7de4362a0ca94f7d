/*
 * Keeps a tray item on the session bus and hosted_ in step with what the watcher reports. start()
 * exports the object, subscribes to the bus and registers; a successful registration leads to
 * readWatcher(), which sets registered_ and hosted_. A refusal or a missing listing goes through
 * tryAgainLater() and retryTimer_ back to registerWithWatcher(). The setters store new state and
 * emit signals, after which a host reads the properties again and pictures() draws afresh.
 */
#include "menubar/app/StatusNotifierItem.h"

#include <unistd.h>

#include <algorithm>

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
// now and tried again later.
constexpr int kWatcherCallMs = 1000;
// Registration tries: soon after a refusal, then doubling up to the last.
constexpr int kFirstRetryMs = 100;
constexpr int kLongestRetryMs = 5000;
// The watcher is asked again this long after a name left the bus, and once
// more a while later.
constexpr int kFirstRecheckMs = 150;
constexpr int kLaterRecheckMs = 1000;

}  // namespace

// The order of the fields is the wire format, (iiay), so operator>> must read them in the same
// order.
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

// Marshalled as (sa(iiay)ss); the images in the middle go through the operator for
// StatusNotifierImage.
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
  // QtDBus must know these types before it can marshal the properties that use them, so they are
  // registered ahead of start().
  qDBusRegisterMetaType<StatusNotifierImage>();
  qDBusRegisterMetaType<StatusNotifierImages>();
  qDBusRegisterMetaType<StatusNotifierToolTip>();
  retryTimer_.setSingleShot(true);
  connect(&retryTimer_, &QTimer::timeout, this, [this] { registerWithWatcher(false); });
  recheckTimer_.setSingleShot(true);
  connect(&recheckTimer_, &QTimer::timeout, this, [this] {
    // With rechecksLeft_ at 2 the first timeout leaves 1 and starts the timer again, the second
    // leaves 0 and stops: readings come at 150 ms and 1150 ms.
    if (--rechecksLeft_ > 0) recheckTimer_.start(kLaterRecheckMs);
    readWatcher(false);
  });
}

StatusNotifierItem::~StatusNotifierItem() {
  if (!started_) return;
  bus_.unregisterObject(kStatusNotifierItemPath);
  bus_.unregisterService(serviceName_);
}

bool StatusNotifierItem::start() {
  if (started_) return hosted_;
  // started_ is still false here, so a caller may try again once the bus is connected.
  if (!bus_.isConnected()) return false;
  started_ = true;
  serviceName_ = QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(::getpid());
  // The object goes up before the name, so whoever sees the name finds the object behind it. Only
  // scriptable members are exported, which keeps activated and hostedChanged off the bus.
  if (!bus_.registerObject(kStatusNotifierItemPath, this, QDBusConnection::ExportScriptableContents) ||
      !bus_.registerService(serviceName_))
    return false;

  watcher_ = new QDBusServiceWatcher(kStatusNotifierWatcherService, bus_, QDBusServiceWatcher::WatchForOwnerChange,
                                     this);
  connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString&, const QString&, const QString& newOwner) {
            // Whatever was asked of the last watcher is void.
            ++generation_;
            retryTimer_.stop();
            recheckTimer_.stop();
            // A new watcher starts with the shortest delay, whatever the last one had run up.
            retryDelayMs_ = 0;
            registered_ = false;
            setHosted(false);
            // An empty owner means the watcher has gone; the next owner change brings the item
            // back here.
            if (!newOwner.isEmpty()) registerWithWatcher(false);
          });
  for (const char* change : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
    bus_.connect(kStatusNotifierWatcherService, kWatcherPath, kWatcherInterface, QString::fromLatin1(change), this,
                 SLOT(watcherChanged()));
  // An item the watcher dropped (this one, perhaps) is read as a change.
  bus_.connect(kStatusNotifierWatcherService, kWatcherPath, kWatcherInterface,
               QStringLiteral("StatusNotifierItemUnregistered"), this, SLOT(watcherChanged()));
  bus_.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
               QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
               SLOT(nameOwnerChanged(QString, QString, QString)));

  // Asked only after the subscriptions are in place, so a watcher that appears in between is still
  // noticed. Waiting covers two calls in turn, registration and reading, each with its own limit
  // of kWatcherCallMs.
  if (bus_.interface()->isServiceRegistered(kStatusNotifierWatcherService)) registerWithWatcher(true);
  return hosted_;
}

void StatusNotifierItem::registerWithWatcher(bool wait) {
  // The value at the time of the call is captured, so the handler can tell whether the watcher has
  // changed owner since.
  const int generation = generation_;
  QDBusMessage call = QDBusMessage::createMethodCall(kStatusNotifierWatcherService, kWatcherPath, kWatcherInterface,
                                                     QStringLiteral("RegisterStatusNotifierItem"));
  call << serviceName_;
  whenAnswered(bus_.asyncCall(call, kWatcherCallMs), wait, [this, generation, wait](const QDBusPendingCall& reply) {
    if (generation != generation_) return;
    // A watcher that has taken its name may not serve its object yet.
    if (reply.isError()) {
      registered_ = false;
      setHosted(false);
      tryAgainLater();
      return;
    }
    // Acceptance alone proves neither a listing nor a host, so both are read back, waiting again
    // if the caller waited.
    readWatcher(wait);
  });
}

void StatusNotifierItem::readWatcher(bool wait) {
  const int generation = generation_;
  QDBusMessage get = QDBusMessage::createMethodCall(kStatusNotifierWatcherService, kWatcherPath,
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("GetAll"));
  // GetAll brings the list and the host flag in one reply, so the two are judged together.
  get << kWatcherInterface;
  whenAnswered(bus_.asyncCall(get, kWatcherCallMs), wait, [this, generation](const QDBusPendingCall& call) {
    if (generation != generation_) return;
    const QDBusPendingReply<QVariantMap> reply = call;
    // A watcher that cannot say whether it lists the item is not taken to
    // show it.
    const QVariantMap properties = reply.isError() ? QVariantMap() : reply.value();
    const QVariant items = properties.value(QStringLiteral("RegisteredStatusNotifierItems"));
    // The list may arrive still marshalled as a QDBusArgument or already as a string list; a
    // missing property gives an empty list.
    const QStringList listed = items.canConvert<QDBusArgument>() ? qdbus_cast<QStringList>(items) : items.toStringList();
    registered_ = listsThisItem(listed);
    setHosted(registered_ && properties.value(QStringLiteral("IsStatusNotifierHostRegistered")).toBool());
    if (registered_) {
      retryDelayMs_ = 0;
    } else if (!retryTimer_.isActive()) {
      // Watcher signals can bring readings while a retry is pending. Without the check on the
      // timer each would double the delay and push the retry back.
      tryAgainLater();
    }
  });
}

bool StatusNotifierItem::listsThisItem(const QStringList& items) const {
  // Watchers list an item by the name it registered with or by its
  // connection's own name, with or without the object's path.
  const QString unique = bus_.baseService();
  for (const QString& item : items) {
    // Cuts off the path: both "org.kde.StatusNotifierItem-4321-1/StatusNotifierItem" and
    // ":1.42/StatusNotifierItem" are compared by the part before the slash.
    const QString name = item.section(u'/', 0, 0);
    // An entry that starts with a slash has an empty name, which must not match an empty
    // connection name.
    if (name == serviceName_ || (!unique.isEmpty() && name == unique)) return true;
  }
  return false;
}

void StatusNotifierItem::tryAgainLater() {
  // Successive delays are 100, 200, 400, 800, 1600 and 3200 ms, then 5000, as 6400 exceeds the
  // limit.
  retryDelayMs_ = retryDelayMs_ == 0 ? kFirstRetryMs : std::min(retryDelayMs_ * 2, kLongestRetryMs);
  retryTimer_.start(retryDelayMs_);
}

void StatusNotifierItem::whenAnswered(QDBusPendingCall call, bool wait,
                                      std::function<void(const QDBusPendingCall&)> handle) {
  if (wait) {
    // At start the answer is wanted before the event loop runs.
    call.waitForFinished();
    handle(call);
    return;
  }
  // Parented to the item, so replies still outstanding are dropped with it. The watcher is deleted
  // later because its own signal is being handled and handle still reads from it.
  auto* pending = new QDBusPendingCallWatcher(call, this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [pending, handle = std::move(handle)] {
    pending->deleteLater();
    handle(*pending);
  });
}

void StatusNotifierItem::watcherChanged() {
  // With no watcher on the bus a reading would fail and start retries that have nothing to reach.
  if (watcher_ != nullptr && bus_.interface()->isServiceRegistered(kStatusNotifierWatcherService)) readWatcher(false);
}

void StatusNotifierItem::nameOwnerChanged(const QString& name, const QString&, const QString& newOwner) {
  // A name left the bus: perhaps the host's, which not every watcher
  // announces. The watcher is asked once it has had time to notice.
  if (!newOwner.isEmpty() || !hosted_ || name == kStatusNotifierWatcherService) return;
  // Each further departure sets the count back and restarts the timer, so a burst of names leaving
  // is answered by one pair of readings.
  rechecksLeft_ = 2;
  recheckTimer_.start(kFirstRecheckMs);
}

void StatusNotifierItem::setHosted(bool hosted) {
  if (hosted == hosted_) return;
  // Stored before the signal, so a slot that calls isHosted() sees the new value.
  hosted_ = hosted;
  Q_EMIT hostedChanged(hosted_);
}

void StatusNotifierItem::setAttention(bool attention) {
  if (attention == attention_) return;
  attention_ = attention;
  // Status stays "Active" throughout; attention shows only in IconName and IconPixmap, which
  // NewIcon makes hosts read again.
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
  // Both sets of pictures are drawn with these colours, hence both signals.
  Q_EMIT NewIcon();
  Q_EMIT NewAttentionIcon();
}

StatusNotifierImages StatusNotifierItem::pictures(bool attention) const {
  StatusNotifierImages images;
  for (const int side : kStatusIconSizes) {
    // Unpremultiplied ARGB32, so that each pixel can be read as a plain QRgb below.
    const QImage image = renderStatusIcon(QSize(side, side), attention, colors_).convertToFormat(QImage::Format_ARGB32);
    // Left uninitialized because the loop writes every byte: a side of 22 takes 22 * 22 * 4 =
    // 1936. The loop relies on the rendered image being at least side pixels wide and high.
    StatusNotifierImage picture{side, side, QByteArray(side * side * 4, Qt::Uninitialized)};
    auto* out = reinterpret_cast<uchar*>(picture.pixels.data());
    for (int y = 0; y < side; ++y) {
      // Big-endian order puts alpha first on any machine: 0xFF15171C becomes FF 15 17 1C.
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

// Does nothing, but stays exported so that a host's call gets a reply instead of an unknown-method
// error.
void StatusNotifierItem::SecondaryActivate(int, int) {}

void StatusNotifierItem::Scroll(int, const QString&) {}

}  // namespace corvane::menubar
