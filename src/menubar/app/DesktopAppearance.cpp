/*
 * Reads and watches the settings portal over the session bus, and looks up the desktop's GSettings
 * schema. Every lookup reports absence as an empty result, so a caller can move on to another
 * source.
 */
#include "menubar/app/DesktopAppearance.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>

namespace corvane::menubar {

namespace {

constexpr auto kPortalService = "org.freedesktop.portal.Desktop";
constexpr auto kPortalPath = "/org/freedesktop/portal/desktop";
constexpr auto kPortalSettings = "org.freedesktop.portal.Settings";
constexpr int kPortalTimeoutMs = 500;
constexpr auto kInterfaceSchema = "org.gnome.desktop.interface";

// Unwraps the nested variants the portal returns ("v" inside "v").
QVariant unwrap(QVariant value) {
  while (value.userType() == qMetaTypeId<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
  // The loop copes with any depth of nesting, including a plain value.
  return value;
}

}  // namespace

std::optional<uint> readAppearancePortal(const char* key) {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  auto call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, "Read");
  call << QString(kAppearanceGroup) << QString(key);
  // Blocks the calling thread until the reply or the timeout; a timeout arrives as an error
  // message and gives none below.
  const QDBusMessage reply = bus.call(call, QDBus::Block, kPortalTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  bool ok = false;
  // Conversion can fail on a value of another type, which counts as no value.
  const uint value = unwrap(reply.arguments().first()).toUInt(&ok);
  if (!ok) return std::nullopt;
  return value;
}

bool watchAppearancePortal(QObject* receiver, const char* slot) {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  return bus.connect(kPortalService, kPortalPath, kPortalSettings, "SettingChanged", receiver, slot);
}

SchemaPtr desktopInterfaceSchema() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  // TRUE also searches the parent sources. The source itself can be null when no schemas are
  // installed, and unique_ptr does not call its deleter on null.
  return {source == nullptr ? nullptr : g_settings_schema_source_lookup(source, kInterfaceSchema, TRUE),
          g_settings_schema_unref};
}

}  // namespace corvane::menubar
