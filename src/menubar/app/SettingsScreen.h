// The settings screen's adapter for QML: launch at login (read when the
// screen is made, on appearance and on activation, and after every change
// of the toggle), disk access from the status model, and the links.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QVariant>
#include <functional>

#include "menubar/model/LaunchAtLogin.h"
#include "menubar/model/Localization.h"
#include "menubar/model/StatusModel.h"
#include "menubar/model/SystemServices.h"

namespace corvane::menubar {

struct SettingsScreenServices {
  HelperMenuBarStatusModel& status;
  const Localizer& texts;
  LoginItemService& loginItem;
  UrlOpener& urls;
  std::function<void()> showSetupWindow;
};

class SettingsScreen final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)
  Q_PROPERTY(bool toggleOn READ toggleOn NOTIFY changed)
  Q_PROPERTY(bool showApproval READ showApproval NOTIFY changed)
  Q_PROPERTY(bool hasDiskAccess READ hasDiskAccess NOTIFY changed)

 public:
  explicit SettingsScreen(SettingsScreenServices services, QObject* parent = nullptr);

  // The status snapshot changed.
  void update();
  // The application became active: the login item may have changed.
  void applicationActivated();
  const HelperSettingsViewModel& model() const { return model_; }

  QVariantMap texts() const;
  bool toggleOn() const { return presentation_.toggleOn; }
  bool showApproval() const { return presentation_.showApproval; }
  bool hasDiskAccess() const { return presentation_.hasDiskAccess; }

  Q_INVOKABLE void setLaunchAtLogin(bool enabled);
  Q_INVOKABLE void openLoginItems();
  Q_INVOKABLE void grantAccess();
  Q_INVOKABLE void openSupport();
  Q_INVOKABLE void openPrivacy();

 Q_SIGNALS:
  void changed();

 private:
  SettingsScreenServices services_;
  HelperSettingsViewModel model_;
  SettingsPresentation presentation_;
};

}  // namespace corvane::menubar
