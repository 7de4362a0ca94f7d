#include "menubar/app/DesktopNotifications.h"

#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <limits>

#include "menubar/model/StringKeys.h"

namespace corvane::menubar {

namespace {

// The id the previous notice got, when one was kept (best effort).
quint32 previousNoticeId(const HelperDefaults& defaults) {
  const auto stored = defaults.number(defaults_keys::fullDiskAccessLostNoticeId);
  if (!stored || !(*stored >= 1 && *stored <= std::numeric_limits<quint32>::max())) return 0;
  return static_cast<quint32>(*stored);
}

}  // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, HelperDefaults& defaults, const Localizer& texts,
                                           QObject* parent)
    : QObject(parent), bus_(std::move(bus)), defaults_(defaults), texts_(texts) {}

void DesktopNotifications::postFullDiskAccessLost() {
  if (!bus_.isConnected()) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath, kNotificationsInterface, "Notify");
  // Delivered at once, with the server's lifetime and the desktop's
  // usual sound for a new message; no actions. The desktop entry lets the
  // server show (and group) the notice under the helper's own name.
  const QVariantMap hints{{QStringLiteral("sound-name"), QString::fromLatin1(kNoticeSoundName)},
                          {QStringLiteral("suppress-sound"), false},
                          {QStringLiteral("desktop-entry"), QString::fromLatin1(kNoticeDesktopEntry)}};
  call << QStringLiteral("Corvane Helper") << previousNoticeId(defaults_) << QStringLiteral("corvanehelper")
       << QString::fromStdString(texts_.text(string_keys::notificationsFdaLostTitle))
       << QString::fromStdString(texts_.text(string_keys::notificationsFdaLostBody)) << QStringList() << hints
       << qint32(-1);
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
    const QDBusPendingReply<quint32> reply = *finished;
    if (!reply.isError()) defaults_.setNumber(defaults_keys::fullDiskAccessLostNoticeId, reply.value());
    finished->deleteLater();
    Q_EMIT answered();
  });
}

}  // namespace corvane::menubar
