// The desktop's reduce-motion setting: xdg-desktop-portal's
// "org.freedesktop.appearance" "reduced-motion" where the portal knows it,
// else GSettings' "enable-animations" of the desktop interface schema. The
// value is kept and read again whenever either says it changed.
#pragma once

#include <QtCore/QObject>
#include <QtDBus/QDBusVariant>

#include "menubar/model/ReduceMotion.h"

struct _GSettings;

namespace corvane::menubar {

class DesktopMotionSetting final : public QObject, public ReduceMotionSetting {
  Q_OBJECT
 public:
  explicit DesktopMotionSetting(QObject* parent = nullptr);
  ~DesktopMotionSetting() override;

  bool reduceMotion() const override { return reduce_; }
  void observe(std::function<void()> onChange) override;

 private Q_SLOTS:
  void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  // Reads the setting again; tells the observer when it changed.
  void reread();
  static void gsettingsChanged(_GSettings* settings, const char* key, void* self);

  bool reduce_ = false;
  std::function<void()> onChange_;
  _GSettings* gsettings_ = nullptr;  // watched for the whole life
};

}  // namespace corvane::menubar
