#include "menubar/app/TrayHost.h"

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtGui/QWheelEvent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>
#include <QtWidgets/QSystemTrayIcon>

#include "menubar/app/AppIcons.h"
#include "menubar/app/PanelController.h"
#include "menubar/app/Symbols.h"
#include "socket/HelperLog.h"

namespace corvane::menubar {

TrayHost::TrayHost(PanelController& panel, std::function<QImage(bool)> renderIcon, QObject* parent)
    : QObject(parent), panel_(panel), renderIcon_(std::move(renderIcon)) {
  icon_ = renderIcon_(panel_.attention());
  iconAttention_ = panel_.attention();
  connect(&panel_, &PanelController::changed, this, &TrayHost::updateStatusItem);
  refreshTimer_.setInterval(kPanelRefreshMilliseconds);
  refreshTimer_.setTimerType(Qt::PreciseTimer);
  connect(&refreshTimer_, &QTimer::timeout, this, [this] { panel_.refreshStatus(); });
}

TrayHost::~TrayHost() {
  // The window reports itself hidden while it is destroyed; nothing here
  // should hear that any more.
  if (view_) {
    view_->disconnect(this);
    view_->removeEventFilter(this);
    view_.reset();
  }
}

bool TrayHost::showStatusItem() {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    socket::HelperLog::service().info(
        "No system tray is available; no status item could be shown. The helper keeps running.");
    return false;
  }
  trayIcon_ = std::make_unique<QSystemTrayIcon>();
  trayIcon_->setIcon(QIcon(QPixmap::fromImage(icon_)));
  trayIcon_->setToolTip(panel_.statusAccessibility());
  connect(trayIcon_.get(), &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) togglePanel();
          });
  trayIcon_->show();
  return true;
}

void TrayHost::updateStatusItem() {
  const bool attention = panel_.attention();
  if (attention != iconAttention_ || icon_.isNull()) {
    iconAttention_ = attention;
    icon_ = renderIcon_(attention);
    if (trayIcon_) trayIcon_->setIcon(QIcon(QPixmap::fromImage(icon_)));
  }
  if (trayIcon_ && trayIcon_->toolTip() != panel_.statusAccessibility())
    trayIcon_->setToolTip(panel_.statusAccessibility());
  if (view_) view_->setColor(panel_.color(QStringLiteral("Background")));
}

QQuickView& TrayHost::panelView() {
  if (view_) return *view_;
  view_ = std::make_unique<QQuickView>();
  view_->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  // The window follows its content's height here, in one move with its
  // position, so it never grows away from the icon first.
  view_->setResizeMode(QQuickView::SizeRootObjectToView);
  view_->setColor(panel_.color(QStringLiteral("Background")));
  view_->engine()->addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
  view_->engine()->addImageProvider(QStringLiteral("appicon"), new AppIconProvider);
  view_->setInitialProperties({{QStringLiteral("panel"), QVariant::fromValue(&panel_)}});
  view_->setSource(QUrl(QStringLiteral("qrc:/corvane/qml/Panel.qml")));
  view_->installEventFilter(this);
  if (QQuickItem* root = view_->rootObject()) {
    view_->resize(qRound(root->width()), qRound(root->implicitHeight()));
    connect(root, &QQuickItem::implicitHeightChanged, this, [this] {
      if (view_ && view_->isVisible()) placePanel();
    });
  }
  connect(&panel_, &PanelController::closeRequested, this, &TrayHost::hidePanel);
  // Clicking elsewhere closes the panel, as a status-item panel does.
  connect(view_.get(), &QWindow::activeChanged, this, [this] {
    if (view_ && view_->isVisible() && !view_->isActive() && QGuiApplication::platformName() != "offscreen")
      hidePanel();
  });
  connect(view_.get(), &QWindow::visibleChanged, this, [this](bool visible) {
    panel_.setPanelVisible(visible);
    if (visible)
      refreshTimer_.start();
    else
      refreshTimer_.stop();
  });
  return *view_;
}

void TrayHost::showPanel() {
  QQuickView& view = panelView();
  panel_.panelShown();
  anchorPanel();
  placePanel();
  view.show();
  view.raise();
  view.requestActivate();
  Q_EMIT panelOpened();
}

void TrayHost::hidePanel() {
  if (view_) view_->hide();
}

void TrayHost::togglePanel() {
  if (isPanelVisible())
    hidePanel();
  else
    showPanel();
}

bool TrayHost::isPanelVisible() const { return view_ && view_->isVisible(); }

void TrayHost::applicationActivated() {
  if (view_) panel_.refreshStatus();
}

namespace {

ScreenRect screenRect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

}  // namespace

void TrayHost::anchorPanel() {
  // The status item when the tray reports where it is, else the pointer.
  anchor_ = QRect(QCursor::pos(), QSize(1, 1));
  if (trayIcon_ && trayIcon_->geometry().isValid())
    anchor_ = trayIcon_->geometry();
  else if (statusItemGeometry_ && statusItemGeometry_->isValid())
    anchor_ = *statusItemGeometry_;
  QScreen* screen = QGuiApplication::screenAt(anchor_.center());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  workArea_ = screen != nullptr ? screen->availableGeometry() : QRect(anchor_.topLeft(), QSize(1, 1));
  edge_ = choosePanelEdge(screenRect(anchor_), screenRect(workArea_));
}

void TrayHost::placePanel() {
  if (!view_) return;
  const QQuickItem* root = view_->rootObject();
  const int width = root != nullptr ? qRound(root->width()) : view_->width();
  const int height = root != nullptr ? qRound(root->implicitHeight()) : view_->height();
  const ScreenRect frame = menubar::placePanel(screenRect(anchor_), width, height, edge_, screenRect(workArea_));
  view_->setGeometry(frame.x, frame.y, frame.width, frame.height);
}

bool TrayHost::eventFilter(QObject* watched, QEvent* event) {
  // The card area's scroll monitor sees every wheel event of the panel
  // first and swallows the ones it turns into a page step.
  if (watched == view_.get() && event->type() == QEvent::Wheel)
    return panel_.handleWheel(*static_cast<QWheelEvent*>(event));
  return QObject::eventFilter(watched, event);
}

}  // namespace corvane::menubar
