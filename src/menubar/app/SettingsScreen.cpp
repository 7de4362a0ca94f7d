/*
 * Connects the settings view to the login item, the status model and the links. The model and the
 * status input feed presentSettings(), whose result is kept in presentation_ and read by the QML
 * properties. Those share one changed signal, so anything that alters the model has to end in
 * update().
 */
#include "menubar/app/SettingsScreen.h"

#include "menubar/model/DeepLinks.h"
#include "platform/Result.h"

namespace corvane::menubar {

// model_ is built from services_, which works because services_ is declared before it.
SettingsScreen::SettingsScreen(SettingsScreenServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), model_(services_.loginItem) {
  // Made and shown at once: read again as it comes on screen.
  model_.refresh();
  update();
}

void SettingsScreen::update() {
  presentation_ = presentSettings(model_, services_.status.input().hasDiskAccess, services_.texts);
  Q_EMIT changed();
}

void SettingsScreen::applicationActivated() {
  // Refreshed before update(), or the presentation would show the login item as it was last read.
  model_.refresh();
  update();
}

QVariantMap SettingsScreen::texts() const {
  const SettingsPresentation& p = presentation_;
  auto q = [](const std::string& text) { return QString::fromStdString(text); };
  return {{"launchAtLogin", q(p.launchAtLogin)}, {"needsApproval", q(p.needsApproval)},
          {"openLoginItems", q(p.openLoginItems)}, {"diskAccess", q(p.diskAccess)},
          {"granted", q(p.granted)},             {"grantAction", q(p.grantAction)},
          {"support", q(p.support)},             {"privacy", q(p.privacy)}};
}

void SettingsScreen::setLaunchAtLogin(bool enabled) {
  model_.setLaunchAtLogin(enabled);
  // The toggle is set from the model again, not from the argument.
  update();
}

void SettingsScreen::openLoginItems() { model_.openLoginItemsSettings(); }

void SettingsScreen::grantAccess() {
  // The callback may be left empty; calling an empty std::function throws.
  if (services_.showSetupWindow) services_.showSetupWindow();
}

void SettingsScreen::openSupport() {
  platform::ignoreResult(services_.urls.open(supportPageUrl(kProductSiteRoot)), "the user sees whether the page opened");
}

void SettingsScreen::openPrivacy() {
  platform::ignoreResult(services_.urls.open(privacyPageUrl(kProductSiteRoot)), "the user sees whether the page opened");
}

}  // namespace corvane::menubar
