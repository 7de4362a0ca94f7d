// The status item and its panel: a tray icon (with the attention badge) that
// opens a frameless 300-point panel window holding the QML views. The icon
// goes to a status-notifier host on the session bus while one shows it,
// else to an XEmbed tray; where the desktop has neither yet, the process
// runs on and shows the icon as soon as a tray appears.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QRect>
#include <QtCore/QPoint>
#include <QtCore/QTimer>
#include <QtDBus/QDBusConnection>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <memory>
#include <optional>

#include "menubar/app/StatusIcon.h"
#include "menubar/model/Appearance.h"
#include "menubar/model/PanelPlacement.h"
#include "menubar/model/ThemeColors.h"

class QQuickView;

namespace corvane::menubar {

class PanelController;
class StatusNotifierItem;
class XEmbedTrayIcon;

// Where the status item goes besides an XEmbed tray.
struct StatusItemPlaces {
  QDBusConnection bus;    // the session bus, for status-notifier hosts
  QString iconThemePath;  // where hosts may find the icon names (may be empty)
};

class TrayHost final : public QObject {
  Q_OBJECT
 public:
  TrayHost(PanelController& panel, const ColorTable& colors, const AppearanceController& appearance,
           StatusItemPlaces places, QObject* parent = nullptr);
  ~TrayHost() override;

  // Shows the status item and, from now on, follows the trays that come and
  // go; false (and, once, a log line) while there is no tray.
  bool showStatusItem();
  bool hasStatusItem() const;
  // The desktop's theme changed: the icon is drawn again, in colours read
  // anew from the tray.
  void themeChanged();

  // The panel window, built on first use.
  QQuickView& panelView();
  bool isPanelBuilt() const { return view_ != nullptr; }
  void showPanel();
  void hidePanel();
  void togglePanel();
  bool isPanelVisible() const;

  // Where the status item is when the tray reports nothing (tests, trays
  // that keep it to themselves); the tray's own report wins.
  void setStatusItemGeometry(const QRect& geometry) { statusItemGeometry_ = geometry; }
  // The edge the open panel keeps to the icon.
  PanelEdge panelEdge() const { return edge_; }

  // The status icon as an XEmbed tray shows it now, drawn at the size
  // (also when no tray shows it).
  QImage statusIcon(int size = 32) const;
  // The tray's background as last read behind the icon, and the glyph
  // colour it declares (XEmbed trays).
  std::optional<QColor> trayBackground() const { return trayBackground_; }
  std::optional<QColor> trayForeground() const { return trayForeground_; }
  // The panel content's own triggers: application activation.
  void applicationActivated();

 Q_SIGNALS:
  void panelOpened();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void trayChanged();
  void updateStatusItem();
  // Chooses the icon, its screen and the edge when the panel opens...
  void anchorPanel();
  // ...and keeps the panel on that edge at its content's height.
  void placePanel();
  void followTrays();
  void settleStatusItem();
  void sampleTrayBackground();
  void refreshIcon();
  StatusIconColors iconColors(ColorScheme scheme) const;
  // The colours of the pictures a status-notifier host may draw as they
  // are, on a bar of any colour: the desktop's glyph colour, outlined in
  // the other scheme's.
  StatusIconColors notifierColors() const;
  ColorScheme desktopScheme() const;
  ColorScheme trayScheme() const;
  // The colours of the XEmbed icon: the tray's own when it names them,
  // else those that stand out on its background.
  StatusIconColors trayIconColors() const;

  PanelController& panel_;
  const ColorTable& colors_;
  const AppearanceController& appearance_;
  StatusItemPlaces places_;
  bool iconAttention_ = false;
  QString iconTitle_;
  bool following_ = false;
  bool reportedMissing_ = false;
  bool everShown_ = false;
  std::unique_ptr<StatusNotifierItem> notifier_;
  std::unique_ptr<XEmbedTrayIcon> trayIcon_;  // on X11 only
  std::optional<QColor> trayBackground_;
  std::optional<QColor> trayForeground_;  // as the tray declares it
  // The tray embeds the icon a moment after it is shown; its background is
  // read once the icon has a place on the screen.
  QTimer sampleTimer_;
  int sampleAttempts_ = 0;
  // Where a status-notifier host last said the item was clicked.
  std::optional<QPoint> activationPoint_;
  QTimer refreshTimer_;  // every 5 seconds while the panel is open
  std::unique_ptr<QQuickView> view_;
  std::optional<QRect> statusItemGeometry_;
  QRect anchor_;    // the icon (or the pointer) when the panel opened
  QRect workArea_;  // of the screen it is on
  PanelEdge edge_ = PanelEdge::below;
};

inline constexpr int kPanelRefreshMilliseconds = 5000;

}  // namespace corvane::menubar
