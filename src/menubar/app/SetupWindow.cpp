/*
 * Builds, shows and takes down the window that guides the user to grant access, together with the
 * object that feeds its QML content. show() builds the pair when there is none, then restores,
 * raises and activates the window. The content's close callback goes through the window's own
 * close(), as the title bar does, so both ways end in eventFilter(), which leads to
 * windowWillClose(). There the first launch is marked completed and both objects are handed to the
 * event loop for deletion. Changes reach QML through the screen's changed signal.
 */
#include "menubar/app/SetupWindow.h"

#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>

#include "menubar/app/AppIcons.h"
#include "menubar/app/Symbols.h"
#include "menubar/app/ThemeBridge.h"
#include "menubar/model/DeepLinks.h"

namespace corvane::menubar {

// The services are held by reference and must outlive the screen. Both change callbacks are set
// before the first update(), which may already start the preview.
SetupScreen::SetupScreen(const SetupWindowServices& services, HelperSetupConfiguration configuration,
                         std::function<void()> onClose, QObject* parent)
    : QObject(parent),
      services_(services),
      model_(std::move(configuration), std::move(onClose), /*hasAccess=*/false, /*corvaneInstalled=*/true),
      preview_(services.scheduler, services.motion.reduceMotion()) {
  model_.setOnChange([this] { update(); });
  preview_.setOnChange([this] { Q_EMIT changed(); });
  update();
}

SetupScreen::~SetupScreen() = default;

// Runs on every model or appearance change, so the preview is started only when it is not running
// yet; otherwise each change would start it over.
void SetupScreen::update() {
  presentation_ = presentSetup(model_, services_.texts);
  // The preview runs while it is on screen: in the needs-access layout.
  if (presentation_.ready)
    preview_.stop();
  else if (!preview_.isRunning())
    preview_.start();
  Q_EMIT changed();
}

QVariantMap SetupScreen::colors() const { return themeColorMap(services_.colors, services_.appearance.colorScheme()); }

QColor SetupScreen::color(const QString& name) const {
  return themeColor(services_.colors, name, services_.appearance.colorScheme());
}

QString SetupScreen::fontFamily() const { return kViewFontFamily; }

QString SetupScreen::symbol(const QString& name, const QString& colorName) const {
  return symbolUrl(name, color(colorName));
}

QString SetupScreen::appIcon() const { return appIconUrl(services_.appIconName); }

QString SetupScreen::appUrl() const {
  // Fully encoded, so a space in the path becomes %20 and the drag carries a valid URL.
  return QUrl::fromLocalFile(QString::fromStdString(services_.appPath)).toString(QUrl::FullyEncoded);
}

QVariantMap SetupScreen::texts() const {
  const SetupPresentation& p = presentation_;
  auto q = [](const std::string& text) { return QString::fromStdString(text); };
  return {{"needsTitle", q(p.needsTitle)},       {"needsLead", q(p.needsLead)},
          {"listCaption", q(p.listCaption)},     {"turnOn", q(p.turnOn)},
          {"dragFallback", q(p.dragFallback)},   {"restartNote", q(p.restartNote)},
          {"installTitle", q(p.installTitle)},   {"installAction", q(p.installAction)},
          {"notNow", q(p.notNow)},               {"openSettings", q(p.openSettings)},
          {"readyTitle", q(p.readyTitle)},       {"readyLead", q(p.readyLead)},
          {"close", q(p.close)},                 {"openCorvane", q(p.openCorvane)},
          {"accessGuidance", q(p.accessGuidance)}};
}

SetupWindowController::SetupWindowController(SetupWindowServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
  // Names the member, not the parameter, which has been moved from. The lambdas below keep this
  // reference, so the configuration and its copies are usable only as long as the controller
  // lives.
  SetupWindowServices& s = services_;
  configuration_ = HelperSetupConfiguration{
      [&s] { return setupAccessProbe(s.defaults, s.probes); },
      [&s] { return s.probes.isCorvaneAppInstalled(); },
      s.appPath,
      s.appDisplayName,
      [&s] { s.probes.openFullDiskAccessSettings(); },
      [&s] { openWebsite(s.urls); },
      [&s] { openMainApp(s.mainApp); },
      [&s] { return s.probes.accessGuidance(); },
  };
}

SetupWindowController::~SetupWindowController() {
  // The window is destroyed after this body has run; without the filter, none of its last events
  // can reach a controller that is half gone.
  if (window_) window_->removeEventFilter(this);
}

bool SetupWindowController::isVisible() const {
  // A minimised window is mapped but not seen: it counts as not visible.
  return window_ && window_->isVisible() && !window_->windowStates().testFlag(Qt::WindowMinimized);
}

void SetupWindowController::show() {
  if (!window_) build();
  bringForward();
}

void SetupWindowController::showIfNeeded() {
  // Since a minimised window counts as not visible, it can be brought back here while the first
  // launch is still open.
  if (shouldShowSetupAutomatically(services_.defaults, isVisible())) show();
}

void SetupWindowController::applicationActivated() {
  if (screen_) screen_->model().refreshStatus();
}

void SetupWindowController::update() {
  if (!screen_) return;
  screen_->update();
  // The window's own background is not bound to QML, so a new colour scheme has to be set on it by
  // hand.
  if (window_) window_->setColor(screen_->color(QStringLiteral("Background")));
}

void SetupWindowController::motionChanged() {
  if (!screen_) return;
  screen_->preview().setReduceMotion(services_.motion.reduceMotion());
  // The animated property reads the setting directly, so QML only has to be told to read it again.
  Q_EMIT screen_->changed();
}

void SetupWindowController::build() {
  // The view's buttons close the window the way its title bar does.
  screen_ = std::make_unique<SetupScreen>(services_, configuration_, [this] {
    // window_ is empty once closing has begun, so a late call does nothing.
    if (window_) window_->close();
  });

  window_ = std::make_unique<QQuickView>();
  window_->setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  window_->setTitle(QString::fromStdString(presentSetup(screen_->model(), services_.texts).windowTitle));
  window_->setResizeMode(QQuickView::SizeViewToRootObject);
  window_->setColor(screen_->color(QStringLiteral("Background")));
  // The engine takes ownership of the providers. Each view has its own engine, so every build
  // needs new ones.
  window_->engine()->addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
  window_->engine()->addImageProvider(QStringLiteral("appicon"), new AppIconProvider);
  // Has to come before setSource(), which creates the root object with these properties.
  window_->setInitialProperties({{QStringLiteral("setup"), QVariant::fromValue(screen_.get())}});
  window_->setSource(QUrl(QStringLiteral("qrc:/corvane/qml/SetupView.qml")));
  // The window takes the content's size and keeps it: 420 wide, as tall as
  // the content, never resized by hand.
  auto fitContent = [this] {
    // The root is null when the QML did not load. window_ can be empty too: after closing, the old
    // view lives on until its deferred deletion and its root may still change height.
    QQuickItem* root = window_ ? window_->rootObject() : nullptr;
    if (root == nullptr) return;
    // QML sizes are fractional: 420 by 511.6 becomes 420 by 512. Equal minimum and maximum sizes
    // then stop resizing by hand.
    const QSize size(qRound(root->width()), qRound(root->height()));
    window_->setMinimumSize(size);
    window_->setMaximumSize(size);
    window_->resize(size);
  };
  if (QQuickItem* root = window_->rootObject()) {
    connect(root, &QQuickItem::heightChanged, this, fitContent);
    fitContent();
  }
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Placed after fitContent(), since centring needs the final size. With a free area of 1920 by
    // 1040 at the origin the centre is (959, 519), so a window of 420 by 500 goes to (749, 269).
    window_->setPosition(area.center() - QPoint(window_->width() / 2, window_->height() / 2));
  }
  window_->installEventFilter(this);
  Q_EMIT windowBuilt();
  // The view came on screen.
  screen_->model().refreshStatus();
}

void SetupWindowController::bringForward() {
  // Restored first: raising a minimised window alone leaves it minimised.
  window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
  window_->show();
  window_->raise();
  window_->requestActivate();
}

// Only watches: the base class returns false, so the close event still reaches the window and
// closes it.
bool SetupWindowController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_.get() && event->type() == QEvent::Close) windowWillClose();
  return QObject::eventFilter(watched, event);
}

void SetupWindowController::windowWillClose() {
  markFirstLaunchCompleted(services_.defaults);
  // The window finishes closing first; then it goes, and its content
  // after it.
  QQuickView* window = window_.release();
  // Ownership leaves both pointers at once, so the controller counts as having no window from here
  // on.
  SetupScreen* screen = screen_.release();
  window->removeEventFilter(this);
  // The screen lives until the event loop deletes it; its preview should not keep running until
  // then.
  screen->preview().stop();
  // Deleting at once would destroy objects still in use, as the window is handling its close event
  // and the call may have come from the screen's own model. Deferred deletions run in the order
  // posted, so the QML goes before the screen it reads.
  window->deleteLater();
  screen->deleteLater();
  // Sent last, when hasWindow() is already false, so a listener that calls show() gets a new
  // window.
  Q_EMIT windowClosed();
}

}  // namespace corvane::menubar
