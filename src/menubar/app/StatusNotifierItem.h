// The status item as tray hosts on the session bus see it: an
// org.kde.StatusNotifierItem object that names its icon from the icon theme
// (the host draws it in the colours of its own bar) and carries pictures for
// hosts that cannot find the name. It registers with the
// StatusNotifierWatcher whenever one appears, again after a restart, tries
// again (less and less often) while a watcher refuses or forgets it, and
// tells whether a host shows it: only while the watcher lists the item and
// says a host is registered. A host may leave without a word from the
// watcher, so whenever a name leaves the bus the watcher is asked again.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QTimer>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingCall>
#include <functional>

#include "menubar/app/StatusIcon.h"

class QDBusServiceWatcher;

namespace corvane::menubar {

// One picture: width, height, ARGB32 pixels in network byte order.
struct StatusNotifierImage {
  int width = 0;
  int height = 0;
  QByteArray pixels;
};
using StatusNotifierImages = QList<StatusNotifierImage>;

struct StatusNotifierToolTip {
  QString iconName;
  StatusNotifierImages images;
  QString title;
  QString description;
};

QDBusArgument& operator<<(QDBusArgument& out, const StatusNotifierImage& image);
const QDBusArgument& operator>>(const QDBusArgument& in, StatusNotifierImage& image);
QDBusArgument& operator<<(QDBusArgument& out, const StatusNotifierToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& in, StatusNotifierToolTip& tip);

inline const QString kStatusNotifierWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
inline const QString kStatusNotifierItemPath = QStringLiteral("/StatusNotifierItem");

class StatusNotifierItem final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
  Q_PROPERTY(QString Category READ category)
  Q_PROPERTY(QString Id READ id)
  Q_PROPERTY(QString Title READ title)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(int WindowId READ windowId)
  Q_PROPERTY(QString IconThemePath READ iconThemePath)
  Q_PROPERTY(QDBusObjectPath Menu READ menu)
  Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
  Q_PROPERTY(QString IconName READ iconName)
  Q_PROPERTY(corvane::menubar::StatusNotifierImages IconPixmap READ iconPixmap)
  Q_PROPERTY(QString OverlayIconName READ overlayIconName)
  Q_PROPERTY(corvane::menubar::StatusNotifierImages OverlayIconPixmap READ overlayIconPixmap)
  Q_PROPERTY(QString AttentionIconName READ attentionIconName)
  Q_PROPERTY(corvane::menubar::StatusNotifierImages AttentionIconPixmap READ attentionIconPixmap)
  Q_PROPERTY(QString AttentionMovieName READ attentionMovieName)
  Q_PROPERTY(corvane::menubar::StatusNotifierToolTip ToolTip READ toolTip)

 public:
  // iconThemePath: where hosts may look the names up besides their own
  // theme folders (empty for none).
  StatusNotifierItem(QDBusConnection bus, QString iconThemePath, QObject* parent = nullptr);
  ~StatusNotifierItem() override;

  // Puts the item on the bus and follows the watcher from now on. Waits (a
  // bounded while) for the registration with a watcher that is there now,
  // so the answer is known at once; false without a bus.
  bool start();
  // The watcher lists the item and says a host is there to show it.
  bool isHosted() const { return hosted_; }
  // The watcher lists the item (whether or not a host shows it).
  bool isRegistered() const { return registered_; }

  void setAttention(bool attention);
  // The accessible name: the item's title and tooltip.
  void setTitle(const QString& title);
  // The colours of the pictures (the names carry none).
  void setColors(const StatusIconColors& colors);

  QString category() const { return QStringLiteral("ApplicationStatus"); }
  QString id() const { return QStringLiteral("corvanehelper"); }
  QString title() const { return title_; }
  QString status() const { return QStringLiteral("Active"); }
  int windowId() const { return 0; }
  QString iconThemePath() const { return iconThemePath_; }
  QDBusObjectPath menu() const { return QDBusObjectPath(QStringLiteral("/NO_DBUSMENU")); }
  bool itemIsMenu() const { return false; }
  QString iconName() const { return attention_ ? kStatusAttentionIconName : kStatusIconName; }
  StatusNotifierImages iconPixmap() const { return pictures(attention_); }
  QString overlayIconName() const { return {}; }
  StatusNotifierImages overlayIconPixmap() const { return {}; }
  QString attentionIconName() const { return kStatusAttentionIconName; }
  StatusNotifierImages attentionIconPixmap() const { return pictures(true); }
  QString attentionMovieName() const { return {}; }
  StatusNotifierToolTip toolTip() const { return {QString(), {}, title_, QString()}; }

 public Q_SLOTS:
  Q_SCRIPTABLE void Activate(int x, int y);
  Q_SCRIPTABLE void SecondaryActivate(int x, int y);
  Q_SCRIPTABLE void ContextMenu(int x, int y);
  Q_SCRIPTABLE void Scroll(int delta, const QString& orientation);

 Q_SIGNALS:
  Q_SCRIPTABLE void NewTitle();
  Q_SCRIPTABLE void NewIcon();
  Q_SCRIPTABLE void NewAttentionIcon();
  Q_SCRIPTABLE void NewOverlayIcon();
  Q_SCRIPTABLE void NewToolTip();
  Q_SCRIPTABLE void NewStatus(const QString& status);

  // A click on the item, where the host says it was (screen coordinates).
  void activated(QPoint at);
  void hostedChanged(bool hosted);

 private Q_SLOTS:
  // The watcher announced a change of its hosts or items.
  void watcherChanged();
  void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

 private:
  StatusNotifierImages pictures(bool attention) const;
  void registerWithWatcher(bool wait);
  // Reads whether the watcher lists the item and has a host; registers
  // again when it does not list the item.
  void readWatcher(bool wait);
  // The next try after a failure, a while later each time.
  void tryAgainLater();
  bool listsThisItem(const QStringList& items) const;
  // Hands the reply to handle: now (waiting, bounded by the call's time
  // limit) or from the event loop.
  void whenAnswered(QDBusPendingCall call, bool wait, std::function<void(const QDBusPendingCall&)> handle);
  void setHosted(bool hosted);

  QDBusConnection bus_;
  QString iconThemePath_;
  QString serviceName_;
  QString title_;
  bool attention_ = false;
  StatusIconColors colors_{QColor(0x15, 0x17, 0x1C), QColor(0xB4, 0x53, 0x09)};
  bool started_ = false;
  bool hosted_ = false;
  bool registered_ = false;
  QTimer retryTimer_;
  int retryDelayMs_ = 0;
  // A host that leaves may take a moment to leave the watcher's books:
  // asked soon after, then once more.
  QTimer recheckTimer_;
  int rechecksLeft_ = 0;
  // Replies to an earlier watcher's calls are dropped.
  int generation_ = 0;
  QDBusServiceWatcher* watcher_ = nullptr;
};

}  // namespace corvane::menubar

Q_DECLARE_METATYPE(corvane::menubar::StatusNotifierImage)
Q_DECLARE_METATYPE(corvane::menubar::StatusNotifierToolTip)
