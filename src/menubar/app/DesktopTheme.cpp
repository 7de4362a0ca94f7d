#include "menubar/app/DesktopTheme.h"

#include <gio/gio.h>

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <memory>
#include <optional>
#include <string>

namespace corvane::menubar {

namespace {

constexpr auto kPortalService = "org.freedesktop.portal.Desktop";
constexpr auto kPortalPath = "/org/freedesktop/portal/desktop";
constexpr auto kPortalSettings = "org.freedesktop.portal.Settings";
constexpr auto kAppearanceGroup = "org.freedesktop.appearance";
constexpr auto kColorSchemeKey = "color-scheme";
constexpr int kPortalTimeoutMs = 500;

// Unwraps the nested variants the portal returns ("v" inside "v").
QVariant unwrap(QVariant value) {
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
    value = value.value<QDBusVariant>().variant();
  return value;
}

std::optional<bool> readPortal() {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  auto call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, "Read");
  call << QString(kAppearanceGroup) << QString(kColorSchemeKey);
  const QDBusMessage reply = bus.call(call, QDBus::Block, kPortalTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  const QVariant value = unwrap(reply.arguments().first());
  bool ok = false;
  const uint scheme = value.toUInt(&ok);
  if (!ok) return std::nullopt;
  return isDarkFromPortalColorScheme(scheme);
}

std::optional<std::string> gsettingsText(GSettings* settings, GSettingsSchema* schema, const char* key) {
  if (!g_settings_schema_has_key(schema, key)) return std::nullopt;
  std::unique_ptr<char, decltype(&g_free)> text(g_settings_get_string(settings, key), g_free);
  if (!text) return std::nullopt;
  return std::string(text.get());
}

std::optional<bool> readGSettings() {
  // Looking the schema up first: g_settings_new aborts on a missing schema.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return std::nullopt;
  std::unique_ptr<GSettingsSchema, decltype(&g_settings_schema_unref)> schema(
      g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE),
      g_settings_schema_unref);
  if (!schema) return std::nullopt;
  std::unique_ptr<GSettings, decltype(&g_object_unref)> settings(
      g_settings_new_full(schema.get(), nullptr, nullptr), g_object_unref);
  const auto scheme = gsettingsText(settings.get(), schema.get(), "color-scheme");
  const auto theme = gsettingsText(settings.get(), schema.get(), "gtk-theme");
  return isDarkFromGSettings(scheme ? std::optional<std::string_view>(*scheme) : std::nullopt,
                             theme ? std::optional<std::string_view>(*theme) : std::nullopt);
}

}  // namespace

bool DesktopThemeSource::readSystemIsDark() {
  if (const auto dark = readPortal()) return *dark;
  return readGSettings().value_or(false);
}

void DesktopThemeSource::observe(std::function<void()> onChange) {
  onChange_ = std::move(onChange);
  if (connected_) return;
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  connected_ = bus.connect(kPortalService, kPortalPath, kPortalSettings, "SettingChanged", this,
                           SLOT(settingChanged(QString, QString, QDBusVariant)));
}

void DesktopThemeSource::settingChanged(const QString& group, const QString& key, const QDBusVariant&) {
  if (group != kAppearanceGroup || key != kColorSchemeKey) return;
  if (onChange_) onChange_();
}

}  // namespace corvane::menubar
