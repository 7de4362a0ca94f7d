#include "menubar/app/DesktopMotion.h"

#include <optional>
#include <string_view>

#include "menubar/app/DesktopAppearance.h"

namespace corvane::menubar {

namespace {

constexpr auto kReducedMotionKey = "reduced-motion";
constexpr auto kEnableAnimationsKey = "enable-animations";

// None when there is no portal, or one that does not know the key.
std::optional<bool> readPortal() {
  const auto value = readAppearancePortal(kReducedMotionKey);
  if (!value) return std::nullopt;
  return reduceMotionFromPortal(*value);
}

// The desktop interface settings, when its schema has the animations key.
GSettings* interfaceSettings() {
  const auto schema = desktopInterfaceSchema();
  if (!schema || !g_settings_schema_has_key(schema.get(), kEnableAnimationsKey)) return nullptr;
  return g_settings_new_full(schema.get(), nullptr, nullptr);
}

}  // namespace

DesktopMotionSetting::DesktopMotionSetting(QObject* parent) : QObject(parent) {
  gsettings_ = interfaceSettings();
  if (gsettings_ != nullptr)
    g_signal_connect(gsettings_, "changed", G_CALLBACK(&DesktopMotionSetting::gsettingsChanged), this);
  watchAppearancePortal(this, SLOT(settingChanged(QString, QString, QDBusVariant)));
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
