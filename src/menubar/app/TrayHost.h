// The status item and its panel: a tray icon (with the attention badge) that
// opens a frameless 300-point panel window holding the QML views. Where the
// desktop has no tray, the process runs on without a status item.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QRect>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <memory>
#include <optional>

#include "menubar/model/PanelPlacement.h"

class QQuickView;
class QSystemTrayIcon;

namespace corvane::menubar {

class PanelController;

class TrayHost final : public QObject {
  Q_OBJECT
 public:
  TrayHost(PanelController& panel, std::function<QImage(bool attention)> renderIcon,
           QObject* parent = nullptr);
  ~TrayHost() override;

  // Shows the status item; false (and a log line) when there is no tray.
  bool showStatusItem();
  bool hasStatusItem() const { return trayIcon_ != nullptr; }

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

  // The current status icon (also when no tray shows it).
  const QImage& statusIcon() const { return icon_; }
  // The panel content's own triggers: application activation.
  void applicationActivated();

 Q_SIGNALS:
  void panelOpened();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void updateStatusItem();
  // Chooses the icon, its screen and the edge when the panel opens...
  void anchorPanel();
  // ...and keeps the panel on that edge at its content's height.
  void placePanel();

  PanelController& panel_;
  std::function<QImage(bool)> renderIcon_;
  QImage icon_;
  bool iconAttention_ = false;
  std::unique_ptr<QSystemTrayIcon> trayIcon_;
  QTimer refreshTimer_;  // every 5 seconds while the panel is open
  std::unique_ptr<QQuickView> view_;
  std::optional<QRect> statusItemGeometry_;
  QRect anchor_;    // the icon (or the pointer) when the panel opened
  QRect workArea_;  // of the screen it is on
  PanelEdge edge_ = PanelEdge::below;
};

inline constexpr int kPanelRefreshMilliseconds = 5000;

}  // namespace corvane::menubar
