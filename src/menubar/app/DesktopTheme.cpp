/*
 * Answers whether the desktop is dark and signals when that may have changed. A read asks the
 * portal first and GSettings only when the portal gives nothing, and this class keeps no result
 * between reads. observe() stores one callback and hooks up both sources; their handlers drop
 * changes to other keys. The callback carries no value, so the observer has to read the setting
 * again.
 */
#include "menubar/app/DesktopTheme.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "menubar/app/DesktopAppearance.h"

namespace corvane::menubar {

namespace {

constexpr auto kColorSchemeKey = "color-scheme";

std::optional<bool> readPortal() {
  const auto scheme = readAppearancePortal(kColorSchemeKey);
  if (!scheme) return std::nullopt;
  return isDarkFromPortalColorScheme(*scheme);
}

constexpr auto kGSettingsColorScheme = "color-scheme";
constexpr auto kGSettingsTheme = "gtk-theme";

// The schema is asked first because GLib aborts the process when a key the schema lacks is read.
std::optional<std::string> gsettingsText(GSettings* settings, GSettingsSchema* schema, const char* key) {
  if (!g_settings_schema_has_key(schema, key)) return std::nullopt;
  std::unique_ptr<char, decltype(&g_free)> text(g_settings_get_string(settings, key), g_free);
  if (!text) return std::nullopt;
  return std::string(text.get());
}

std::optional<bool> readGSettings() {
  const auto schema = desktopInterfaceSchema();
  if (!schema) return std::nullopt;
  std::unique_ptr<GSettings, decltype(&g_object_unref)> settings(
      g_settings_new_full(schema.get(), nullptr, nullptr), g_object_unref);
  const auto scheme = gsettingsText(settings.get(), schema.get(), kGSettingsColorScheme);
  const auto theme = gsettingsText(settings.get(), schema.get(), kGSettingsTheme);
  // The views point into the two strings above, which must outlive this call.
  return isDarkFromGSettings(scheme ? std::optional<std::string_view>(*scheme) : std::nullopt,
                             theme ? std::optional<std::string_view>(*theme) : std::nullopt);
}

}  // namespace

bool DesktopThemeSource::readSystemIsDark() {
  if (const auto dark = readPortal()) return *dark;
  // Light when neither source has an answer.
  return readGSettings().value_or(false);
}

DesktopThemeSource::~DesktopThemeSource() {
  if (gsettings_ == nullptr) return;
  // The handler holds a bare pointer to this object, so it goes before our reference: the settings
  // object may outlive that.
  g_signal_handlers_disconnect_by_data(gsettings_, this);
  g_object_unref(gsettings_);
}

void DesktopThemeSource::observe(std::function<void()> onChange) {
  onChange_ = std::move(onChange);
  watchGSettings();
  // Calling again replaces the callback without a second subscription; a portal connection that
  // failed is tried once more.
  if (connected_) return;
  // Matched by signature text at run time: changing the slot's name or parameters still compiles
  // but no longer connects.
  connected_ = watchAppearancePortal(this, SLOT(settingChanged(QString, QString, QDBusVariant)));
}

void DesktopThemeSource::watchGSettings() {
  if (gsettings_ != nullptr) return;
  const auto schema = desktopInterfaceSchema();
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
