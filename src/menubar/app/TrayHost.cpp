#include "menubar/app/TrayHost.h"

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtGui/QWheelEvent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>

#include "menubar/app/AppIcons.h"
#include "menubar/app/PanelController.h"
#include "menubar/app/StatusNotifierItem.h"
#include "menubar/app/Symbols.h"
#include "menubar/app/XEmbedTrayIcon.h"
#include "common/HelperLog.h"

namespace corvane::menubar {

namespace {

QColor qcolor(Rgb c) { return QColor(c.r, c.g, c.b); }
Rgb rgb(const QColor& c) {
  return Rgb{static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
             static_cast<std::uint8_t>(c.blue())};
}

// Attempts, a quarter second apart, to find the embedded icon on the screen.
constexpr int kSampleAttempts = 20;
constexpr int kSampleDelayMs = 250;

}  // namespace

TrayHost::TrayHost(PanelController& panel, const ColorTable& colors, const AppearanceController& appearance,
                   StatusItemPlaces places, QObject* parent)
    : QObject(parent), panel_(panel), colors_(colors), appearance_(appearance), places_(std::move(places)) {
  iconAttention_ = panel_.attention();
  iconTitle_ = panel_.statusAccessibility();
  connect(&panel_, &PanelController::changed, this, &TrayHost::updateStatusItem);
  refreshTimer_.setInterval(kPanelRefreshMilliseconds);
  refreshTimer_.setTimerType(Qt::PreciseTimer);
  connect(&refreshTimer_, &QTimer::timeout, this, [this] { panel_.refreshStatus(); });
  sampleTimer_.setSingleShot(true);
  connect(&sampleTimer_, &QTimer::timeout, this, &TrayHost::sampleTrayBackground);
  // Desktops that switch the application's palette with their theme.
  if (qApp != nullptr) qApp->installEventFilter(this);
}

TrayHost::~TrayHost() {
  if (qApp != nullptr) qApp->removeEventFilter(this);
  // The window reports itself hidden while it is destroyed; nothing here
  // should hear that any more.
  if (view_) {
    view_->disconnect(this);
    view_->removeEventFilter(this);
    view_.reset();
  }
}

bool TrayHost::hasStatusItem() const {
  return (notifier_ && notifier_->isHosted()) || (trayIcon_ && trayIcon_->isEmbedded());
}

bool TrayHost::showStatusItem() {
  followTrays();
  settleStatusItem();
  return hasStatusItem();
}

void TrayHost::followTrays() {
  if (following_) return;
  following_ = true;
  notifier_ = std::make_unique<StatusNotifierItem>(places_.bus, places_.iconThemePath);
  notifier_->setTitle(iconTitle_);
  notifier_->setAttention(iconAttention_);
  notifier_->setColors(notifierColors());
  connect(notifier_.get(), &StatusNotifierItem::hostedChanged, this, &TrayHost::settleStatusItem);
  connect(notifier_.get(), &StatusNotifierItem::activated, this, [this](QPoint at) {
    activationPoint_ = at;
    togglePanel();
  });
  // The XEmbed icon is our own window (the toolkit's tray icon would go to
  // the bus when a host was there at its start, and stay there).
  if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
    trayIcon_ = std::make_unique<XEmbedTrayIcon>();
    trayIcon_->setToolTip(iconTitle_);
    trayIcon_->setIcon(menubar::statusIcon(iconAttention_, trayIconColors()));
    connect(trayIcon_.get(), &XEmbedTrayIcon::activated, this, [this](QPoint) {
      activationPoint_.reset();
      togglePanel();
    });
    connect(trayIcon_.get(), &XEmbedTrayIcon::trayChanged, this, &TrayHost::trayChanged);
    connect(trayIcon_.get(), &XEmbedTrayIcon::embeddedChanged, this, [this](bool embedded) {
      if (embedded) {
        // The tray's background is read once the icon has a place on it.
        sampleAttempts_ = 0;
        sampleTimer_.start(kSampleDelayMs);
      }
      settleStatusItem();
    });
  }
  notifier_->start();
}

void TrayHost::settleStatusItem() {
  if (trayIcon_) {
    // A host on the bus shows the item; an XEmbed icon as well would be a
    // second one. Until a host shows it, the XEmbed icon stays.
    if (notifier_ && notifier_->isHosted())
      trayIcon_->hide();
    else
      trayIcon_->show();
  }
  // An icon on its way into a tray counts: the tray is there.
  if (!hasStatusItem() && !(trayIcon_ && trayIcon_->isDocking())) {
    if (!reportedMissing_ && !everShown_)
      common::HelperLog::service().info(
          "No system tray is available; no status item could be shown. The helper keeps running.");
    reportedMissing_ = true;
  } else {
    if (reportedMissing_ && !everShown_)
      common::HelperLog::service().info("A system tray is available now; the status item is shown.");
    reportedMissing_ = false;
    everShown_ = true;
  }
}

void TrayHost::trayChanged() {
  trayBackground_.reset();
  trayForeground_.reset();
  refreshIcon();
  settleStatusItem();
}

void TrayHost::sampleTrayBackground() {
  if (!trayIcon_ || !trayIcon_->isEmbedded()) return;
  // A tray that names the colour of its icons is taken at its word.
  const auto declared = trayDeclaredForeground();
  if (declared != trayForeground_) {
    trayForeground_ = declared;
    refreshIcon();
  }
  const QRect place = trayIcon_->geometry();
  QScreen* screen = place.isValid() ? QGuiApplication::screenAt(place.center()) : nullptr;
  if (screen == nullptr || place.isEmpty()) {
    if (++sampleAttempts_ < kSampleAttempts) sampleTimer_.start(kSampleDelayMs);
    return;
  }
  const QRect area = screen->geometry();
  const QImage shot = screen->grabWindow(0, place.x() - area.x(), place.y() - area.y(), place.width(),
                                         place.height()).toImage();
  // The glyph drawn there now is left out of the reading.
  QImage drawn(shot.size(), QImage::Format_ARGB32_Premultiplied);
  drawn.fill(Qt::transparent);
  QPainter painter(&drawn);
  trayIcon_->icon().paint(&painter, drawn.rect());
  painter.end();
  const auto background = backgroundBehindIcon(shot, drawn);
  if (!background || background == trayBackground_) return;
  trayBackground_ = background;
  refreshIcon();
}

void TrayHost::themeChanged() {
  refreshIcon();
  if (!trayIcon_ || !trayIcon_->isEmbedded()) return;
  // The tray repaints itself in the new theme first.
  sampleAttempts_ = 0;
  sampleTimer_.start(kSampleDelayMs);
}

StatusIconColors TrayHost::iconColors(ColorScheme scheme) const {
  return {qcolor(colors_.color("TextPrimary", scheme)), qcolor(colors_.color("Warning", scheme))};
}

StatusIconColors TrayHost::notifierColors() const {
  const ColorScheme scheme = desktopScheme();
  StatusIconColors colors = iconColors(scheme);
  colors.outline = iconColors(scheme == ColorScheme::dark ? ColorScheme::light : ColorScheme::dark).glyph;
  return colors;
}

ColorScheme TrayHost::desktopScheme() const {
  return appearance_.systemIsDark() ? ColorScheme::dark : ColorScheme::light;
}

ColorScheme TrayHost::trayScheme() const {
  // The tray's own colours decide; the desktop's reading is only a guess
  // until they are known.
  return trayBackground_ ? schemeForBackground(colors_, rgb(*trayBackground_)) : desktopScheme();
}

StatusIconColors TrayHost::trayIconColors() const {
  if (!trayForeground_) return iconColors(trayScheme());
  // The badge keeps the warning colour of the scheme that matches the
  // tray's own glyph colour.
  const ColorScheme scheme = schemeForBackground(colors_, rgb(*trayForeground_)) == ColorScheme::dark
                                 ? ColorScheme::light
                                 : ColorScheme::dark;
  return {*trayForeground_, iconColors(scheme).badge};
}

QImage TrayHost::statusIcon(int size) const {
  return renderStatusIcon(QSize(size, size), iconAttention_, trayIconColors());
}

void TrayHost::refreshIcon() {
  if (trayIcon_) {
    trayIcon_->setIcon(menubar::statusIcon(iconAttention_, trayIconColors()));
    trayIcon_->setToolTip(iconTitle_);
  }
  if (notifier_) {
    notifier_->setAttention(iconAttention_);
    notifier_->setTitle(iconTitle_);
    notifier_->setColors(notifierColors());
  }
}

void TrayHost::updateStatusItem() {
  const bool attention = panel_.attention();
  const QString title = panel_.statusAccessibility();
  if (attention != iconAttention_ || title != iconTitle_) {
    iconAttention_ = attention;
    iconTitle_ = title;
    refreshIcon();
  }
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
  // The status item where the tray reports it, else where a status-notifier
  // host said it was clicked, else the pointer.
  anchor_ = QRect(activationPoint_.value_or(QCursor::pos()), QSize(1, 1));
  if (trayIcon_ && trayIcon_->isEmbedded() && trayIcon_->geometry().isValid())
    anchor_ = trayIcon_->geometry();
  else if (!activationPoint_ && statusItemGeometry_ && statusItemGeometry_->isValid())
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
  if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) themeChanged();
  // The card area's scroll monitor sees every wheel event of the panel
  // first and swallows the ones it turns into a page step.
  if (watched == view_.get() && event->type() == QEvent::Wheel)
    return panel_.handleWheel(*static_cast<QWheelEvent*>(event));
  return QObject::eventFilter(watched, event);
}

}  // namespace corvane::menubar
