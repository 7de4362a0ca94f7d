// The lost-access notice as a desktop notification (the freedesktop
// Notifications service on the session bus). The call is asynchronous: the
// interface never waits for the server. A new notice replaces the previous
// one through the id the server gave it, kept in the settings across
// starts. Without a bus or a server nothing is shown and nothing is logged.
#pragma once

#include <QtCore/QObject>
#include <QtDBus/QDBusConnection>

#include "menubar/model/AccessLossNotice.h"
#include "menubar/model/HelperDefaults.h"
#include "menubar/model/Localization.h"

namespace corvane::menubar {

inline constexpr const char* kNotificationsService = "org.freedesktop.Notifications";
inline constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
inline constexpr const char* kNotificationsInterface = "org.freedesktop.Notifications";
// The sound theme's name for a new message: the desktop's default sound of
// a notice.
inline constexpr const char* kNoticeSoundName = "message-new-instant";
// The helper's desktop entry, without ".desktop".
inline constexpr const char* kNoticeDesktopEntry = "corvanehelper";

class DesktopNotifications final : public QObject, public HelperNotificationService {
  Q_OBJECT
 public:
  DesktopNotifications(QDBusConnection bus, HelperDefaults& defaults, const Localizer& texts,
                       QObject* parent = nullptr);

  // The desktop asks nobody's permission to show a notice.
  void requestAuthorization() override {}
  void postFullDiskAccessLost() override;

 Q_SIGNALS:
  // The server answered (with an id, or an error); for those who wait.
  void answered();

 private:
  QDBusConnection bus_;
  HelperDefaults& defaults_;
  const Localizer& texts_;
};

}  // namespace corvane::menubar
