#include "menubar/app/DesktopMotion.h"

#include <gio/gio.h>

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <memory>
#include <optional>
#include <string_view>

namespace corvane::menubar {

namespace {

constexpr auto kPortalService = "org.freedesktop.portal.Desktop";
constexpr auto kPortalPath = "/org/freedesktop/portal/desktop";
constexpr auto kPortalSettings = "org.freedesktop.portal.Settings";
constexpr auto kAppearanceGroup = "org.freedesktop.appearance";
constexpr auto kReducedMotionKey = "reduced-motion";
constexpr int kPortalTimeoutMs = 500;

constexpr auto kInterfaceSchema = "org.gnome.desktop.interface";
constexpr auto kEnableAnimationsKey = "enable-animations";

QVariant unwrap(QVariant value) {
  while (value.userType() == qMetaTypeId<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
  return value;
}

// None when there is no portal, or one that does not know the key.
std::optional<bool> readPortal() {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  auto call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, "Read");
  call << QString(kAppearanceGroup) << QString(kReducedMotionKey);
  const QDBusMessage reply = bus.call(call, QDBus::Block, kPortalTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  bool ok = false;
  const uint value = unwrap(reply.arguments().first()).toUInt(&ok);
  if (!ok) return std::nullopt;
  return reduceMotionFromPortal(value);
}

// The desktop interface schema with its animations key, when installed:
// g_settings_new aborts on a missing schema.
GSettings* interfaceSettings() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return nullptr;
  std::unique_ptr<GSettingsSchema, decltype(&g_settings_schema_unref)> schema(
      g_settings_schema_source_lookup(source, kInterfaceSchema, TRUE), g_settings_schema_unref);
  if (!schema || !g_settings_schema_has_key(schema.get(), kEnableAnimationsKey)) return nullptr;
  return g_settings_new_full(schema.get(), nullptr, nullptr);
}

}  // namespace

DesktopMotionSetting::DesktopMotionSetting(QObject* parent) : QObject(parent) {
  gsettings_ = interfaceSettings();
  if (gsettings_ != nullptr)
    g_signal_connect(gsettings_, "changed", G_CALLBACK(&DesktopMotionSetting::gsettingsChanged), this);
  auto bus = QDBusConnection::sessionBus();
  if (bus.isConnected())
    bus.connect(kPortalService, kPortalPath, kPortalSettings, "SettingChanged", this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
  // Also makes GSettings report later changes of the key, which it does
  // only for keys read since a handler was connected.
  reread();
}

DesktopMotionSetting::~DesktopMotionSetting() {
  if (gsettings_ == nullptr) return;
  g_signal_handlers_disconnect_by_data(gsettings_, this);
  g_object_unref(gsettings_);
}

void DesktopMotionSetting::observe(std::function<void()> onChange) { onChange_ = std::move(onChange); }

void DesktopMotionSetting::reread() {
  bool reduce = false;
  const bool animations = gsettings_ == nullptr || g_settings_get_boolean(gsettings_, kEnableAnimationsKey);
  if (const auto portal = readPortal())
    reduce = *portal;
  else
    reduce = reduceMotionFromAnimationsEnabled(animations);
  if (reduce == reduce_) return;
  reduce_ = reduce;
  if (onChange_) onChange_();
}

void DesktopMotionSetting::gsettingsChanged(_GSettings*, const char* key, void* self) {
  if (key == nullptr || std::string_view(key) != kEnableAnimationsKey) return;
  static_cast<DesktopMotionSetting*>(self)->reread();
}

void DesktopMotionSetting::settingChanged(const QString& group, const QString& key, const QDBusVariant&) {
  if (group != kAppearanceGroup || key != kReducedMotionKey) return;
  reread();
}

}  // namespace corvane::menubar
