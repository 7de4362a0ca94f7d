// The desktop's appearance settings, where both the theme and the motion
// setting read them: the settings portal's "org.freedesktop.appearance"
// group, and the GNOME desktop interface schema.
#pragma once

#include <gio/gio.h>

#include <QtCore/QObject>
#include <memory>
#include <optional>

namespace corvane::menubar {

inline constexpr auto kAppearanceGroup = "org.freedesktop.appearance";

// The portal's whole-number value of the appearance key; none when there is
// no session bus, no portal, or one that does not know the key. Waits at
// most half a second.
std::optional<uint> readAppearancePortal(const char* key);

// Connects the portal's SettingChanged(QString group, QString key,
// QDBusVariant value) to the receiver's slot; false without a session bus.
bool watchAppearancePortal(QObject* receiver, const char* slot);

using SchemaPtr = std::unique_ptr<GSettingsSchema, decltype(&g_settings_schema_unref)>;

// The desktop interface schema ("org.gnome.desktop.interface"), when it is
// installed: g_settings_new aborts on a missing schema. Null otherwise.
SchemaPtr desktopInterfaceSchema();

}  // namespace corvane::menubar
