// The setup window: at most one, 420 points wide with a title and a close
// button only, centred; it guides the user to grant Full Disk Access. The
// controller builds it on demand and lets it go when it closes, which marks
// the first launch completed. SetupScreen is its content's adapter for QML.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QVariant>
#include <QtGui/QColor>
#include <memory>
#include <optional>
#include <string>

#include "menubar/model/Appearance.h"
#include "menubar/model/HelperDefaults.h"
#include "menubar/model/Localization.h"
#include "menubar/model/ReduceMotion.h"
#include "menubar/model/Scheduler.h"
#include "menubar/model/SetupView.h"
#include "menubar/model/SystemServices.h"
#include "menubar/model/ThemeColors.h"

class QQuickView;

namespace corvane::menubar {

struct SetupWindowServices {
  HelperDefaults& defaults;  // first launch, the debug access key
  StatusProbes& probes;
  MainApplication& mainApp;
  UrlOpener& urls;
  const Localizer& texts;
  const ColorTable& colors;
  AppearanceController& appearance;
  Scheduler& scheduler;
  std::string appPath;  // the helper's own executable
  std::string appDisplayName;
  std::optional<std::string> appIconName;
  ReduceMotionSetting& motion;
};

class SetupScreen final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantMap colors READ colors NOTIFY changed)
  Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
  Q_PROPERTY(bool ready READ ready NOTIFY changed)
  Q_PROPERTY(bool showInstallRow READ showInstallRow NOTIFY changed)
  Q_PROPERTY(bool showOpenCorvane READ showOpenCorvane NOTIFY changed)
  Q_PROPERTY(bool showOpenSettings READ showOpenSettings NOTIFY changed)
  Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)
  Q_PROPERTY(QString appName READ appName CONSTANT)
  Q_PROPERTY(QString appIcon READ appIcon CONSTANT)
  Q_PROPERTY(QString appUrl READ appUrl CONSTANT)
  Q_PROPERTY(QString appFileName READ appFileName CONSTANT)
  Q_PROPERTY(bool switchOn READ switchOn NOTIFY changed)
  Q_PROPERTY(bool animated READ animated NOTIFY changed)

 public:
  // A new window's content starts as needing access with the main
  // application taken as installed, until its first refresh.
  SetupScreen(const SetupWindowServices& services, HelperSetupConfiguration configuration,
              std::function<void()> onClose, QObject* parent = nullptr);
  ~SetupScreen() override;

  HelperSetupViewModel& model() { return model_; }
  SwitchPreviewLoop& preview() { return preview_; }
  const SetupPresentation& presentation() const { return presentation_; }
  // Works the presentation out again (the model or the appearance changed).
  void update();

  QVariantMap colors() const;
  QString fontFamily() const;
  bool ready() const { return presentation_.ready; }
  bool showInstallRow() const { return presentation_.showInstallRow; }
  bool showOpenCorvane() const { return presentation_.showOpenCorvane; }
  bool showOpenSettings() const { return presentation_.showOpenSettings; }
  QVariantMap texts() const;
  QString appName() const { return QString::fromStdString(presentation_.appName); }
  QString appIcon() const;
  // The helper's executable as a file URL: what a drag of the icon carries.
  QString appUrl() const;
  QString appFileName() const { return QString::fromStdString(presentation_.appFileName); }
  bool switchOn() const { return preview_.isOn(); }
  bool animated() const { return !services_.motion.reduceMotion(); }

  Q_INVOKABLE void openSettings() { model_.openSettings(); }
  Q_INVOKABLE void notNow() { model_.notNow(); }
  Q_INVOKABLE void close() { model_.close(); }
  Q_INVOKABLE void openCorvane() { model_.openCorvane(); }
  Q_INVOKABLE void openDownload() { model_.openDownload(); }
  Q_INVOKABLE QString symbol(const QString& name, const QString& colorName) const;
  Q_INVOKABLE QColor color(const QString& name) const;

 Q_SIGNALS:
  void changed();

 private:
  const SetupWindowServices& services_;
  HelperSetupViewModel model_;
  SwitchPreviewLoop preview_;
  SetupPresentation presentation_;
};

class SetupWindowController final : public QObject {
  Q_OBJECT
 public:
  explicit SetupWindowController(SetupWindowServices services, QObject* parent = nullptr);
  ~SetupWindowController() override;

  // Brings the window forward, building it first when there is none.
  void show();
  // Shows it while the first launch has not been completed, unless it is
  // already visible.
  void showIfNeeded();
  // The application became active: the content reads its state again.
  void applicationActivated();
  // The appearance changed.
  void update();
  // The desktop's reduce-motion setting changed.
  void motionChanged();

  bool hasWindow() const { return window_ != nullptr; }
  // On screen: shown and not minimised.
  bool isVisible() const;
  QQuickView* window() const { return window_.get(); }
  SetupScreen* screen() const { return screen_.get(); }

 Q_SIGNALS:
  void windowBuilt();
  void windowClosed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build();
  void bringForward();
  void windowWillClose();

  SetupWindowServices services_;
  HelperSetupConfiguration configuration_;
  std::unique_ptr<SetupScreen> screen_;
  std::unique_ptr<QQuickView> window_;
};

inline constexpr int kSetupWindowWidth = 420;

}  // namespace corvane::menubar
