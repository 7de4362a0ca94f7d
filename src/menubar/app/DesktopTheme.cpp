#include "menubar/app/DesktopTheme.h"

#include <gio/gio.h>

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

constexpr auto kInterfaceSchema = "org.gnome.desktop.interface";
constexpr auto kGSettingsColorScheme = "color-scheme";
constexpr auto kGSettingsTheme = "gtk-theme";

// The desktop interface schema, when it is installed: g_settings_new
// aborts on a missing schema.
std::unique_ptr<GSettingsSchema, decltype(&g_settings_schema_unref)> interfaceSchema() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  return {source == nullptr ? nullptr : g_settings_schema_source_lookup(source, kInterfaceSchema, TRUE),
          g_settings_schema_unref};
}

std::optional<std::string> gsettingsText(GSettings* settings, GSettingsSchema* schema, const char* key) {
  if (!g_settings_schema_has_key(schema, key)) return std::nullopt;
  std::unique_ptr<char, decltype(&g_free)> text(g_settings_get_string(settings, key), g_free);
  if (!text) return std::nullopt;
  return std::string(text.get());
}

std::optional<bool> readGSettings() {
  const auto schema = interfaceSchema();
  if (!schema) return std::nullopt;
  std::unique_ptr<GSettings, decltype(&g_object_unref)> settings(
      g_settings_new_full(schema.get(), nullptr, nullptr), g_object_unref);
  const auto scheme = gsettingsText(settings.get(), schema.get(), kGSettingsColorScheme);
  const auto theme = gsettingsText(settings.get(), schema.get(), kGSettingsTheme);
  return isDarkFromGSettings(scheme ? std::optional<std::string_view>(*scheme) : std::nullopt,
                             theme ? std::optional<std::string_view>(*theme) : std::nullopt);
}

}  // namespace

bool DesktopThemeSource::readSystemIsDark() {
  if (const auto dark = readPortal()) return *dark;
  return readGSettings().value_or(false);
}

DesktopThemeSource::~DesktopThemeSource() {
  if (gsettings_ == nullptr) return;
  g_signal_handlers_disconnect_by_data(gsettings_, this);
  g_object_unref(gsettings_);
}

void DesktopThemeSource::observe(std::function<void()> onChange) {
  onChange_ = std::move(onChange);
  watchGSettings();
  if (connected_) return;
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  connected_ = bus.connect(kPortalService, kPortalPath, kPortalSettings, "SettingChanged", this,
                           SLOT(settingChanged(QString, QString, QDBusVariant)));
}

void DesktopThemeSource::watchGSettings() {
  if (gsettings_ != nullptr) return;
  const auto schema = interfaceSchema();
  if (!schema) return;
  gsettings_ = g_settings_new_full(schema.get(), nullptr, nullptr);
  g_signal_connect(gsettings_, "changed", G_CALLBACK(&DesktopThemeSource::gsettingsChanged), this);
  // GSettings only reports changes of keys that were read since a handler
  // was connected.
  gsettingsText(gsettings_, schema.get(), kGSettingsColorScheme);
  gsettingsText(gsettings_, schema.get(), kGSettingsTheme);
}

void DesktopThemeSource::gsettingsChanged(_GSettings*, const char* key, void* self) {
  const std::string_view name = key == nullptr ? std::string_view() : std::string_view(key);
  if (name != kGSettingsColorScheme && name != kGSettingsTheme) return;
  auto* source = static_cast<DesktopThemeSource*>(self);
  if (source->onChange_) source->onChange_();
}

void DesktopThemeSource::settingChanged(const QString& group, const QString& key, const QDBusVariant&) {
  if (group != kAppearanceGroup || key != kColorSchemeKey) return;
  if (onChange_) onChange_();
}

}  // namespace corvane::menubar
