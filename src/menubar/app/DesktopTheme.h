// The desktop's light/dark setting: xdg-desktop-portal's "color-scheme"
// over D-Bus, falling back to GSettings; changes arrive as the portal's
// SettingChanged signal and, for desktops without a portal, as GSettings'
// own change signal.
#pragma once

#include <QtCore/QObject>
#include <QtDBus/QDBusVariant>

#include "menubar/model/Appearance.h"

struct _GSettings;

namespace corvane::menubar {

class DesktopThemeSource final : public QObject, public SystemThemeSource {
  Q_OBJECT
 public:
  explicit DesktopThemeSource(QObject* parent = nullptr) : QObject(parent) {}
  ~DesktopThemeSource() override;
  bool readSystemIsDark() override;
  void observe(std::function<void()> onChange) override;

 private Q_SLOTS:
  void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  void watchGSettings();
  static void gsettingsChanged(_GSettings* settings, const char* key, void* self);

  std::function<void()> onChange_;
  bool connected_ = false;
  _GSettings* gsettings_ = nullptr;  // watched while observing
};

}  // namespace corvane::menubar
