#include "menubar/app/TrayHost.h"

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtGui/QWheelEvent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickView>
#include <QtWidgets/QSystemTrayIcon>

#include "menubar/app/AppIcons.h"
#include "menubar/app/PanelController.h"
#include "menubar/app/Symbols.h"
#include "common/HelperLog.h"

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
    common::HelperLog::service().info(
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
  view_->setResizeMode(QQuickView::SizeViewToRootObject);
  view_->setColor(panel_.color(QStringLiteral("Background")));
  view_->engine()->addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
  view_->engine()->addImageProvider(QStringLiteral("appicon"), new AppIconProvider);
  view_->setInitialProperties({{QStringLiteral("panel"), QVariant::fromValue(&panel_)}});
  view_->setSource(QUrl(QStringLiteral("qrc:/corvane/qml/Panel.qml")));
  view_->installEventFilter(this);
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

void TrayHost::placePanel() {
  // Under the status item when the tray reports where it is, else under
  // the pointer; kept on the screen.
  QPoint anchor = QCursor::pos();
  if (trayIcon_ && trayIcon_->geometry().isValid()) anchor = trayIcon_->geometry().bottomLeft();
  QScreen* screen = QGuiApplication::screenAt(anchor);
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  QPoint topLeft(anchor.x() - view_->width() / 2, anchor.y() + 4);
  if (topLeft.y() + view_->height() > area.bottom()) topLeft.setY(anchor.y() - view_->height() - 4);
  topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - view_->width())));
  topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - view_->height())));
  view_->setPosition(topLeft);
}

bool TrayHost::eventFilter(QObject* watched, QEvent* event) {
  // The card area's scroll monitor sees every wheel event of the panel
  // first and swallows the ones it turns into a page step.
  if (watched == view_.get() && event->type() == QEvent::Wheel)
    return panel_.handleWheel(*static_cast<QWheelEvent*>(event));
  return QObject::eventFilter(watched, event);
}

}  // namespace corvane::menubar
