// The desktop's light/dark setting: xdg-desktop-portal's "color-scheme"
// over D-Bus, falling back to GSettings; changes arrive as the portal's
// SettingChanged signal.
#pragma once

#include <QtCore/QObject>
#include <QtDBus/QDBusVariant>

#include "menubar/model/Appearance.h"

namespace corvane::menubar {

class DesktopThemeSource final : public QObject, public SystemThemeSource {
  Q_OBJECT
 public:
  explicit DesktopThemeSource(QObject* parent = nullptr) : QObject(parent) {}
  bool readSystemIsDark() override;
  void observe(std::function<void()> onChange) override;

 private Q_SLOTS:
  void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  std::function<void()> onChange_;
  bool connected_ = false;
};

}  // namespace corvane::menubar
