// The status icon in an XEmbed system tray, drawn here: a small X window of
// our own that the tray manager of the screen embeds. It docks once into
// each tray that appears (a new tray announces itself on the root window),
// leaves a tray by destroying its window, so that no tray keeps an empty
// slot of ours, and never shows anywhere but inside a tray.
#pragma once

#include <QtCore/QAbstractNativeEventFilter>
#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <cstdint>

struct xcb_connection_t;

namespace corvane::menubar {

class XEmbedTrayIcon final : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  // Works on the X connection of the application (nothing off X11).
  explicit XEmbedTrayIcon(QObject* parent = nullptr);
  ~XEmbedTrayIcon() override;
  XEmbedTrayIcon(const XEmbedTrayIcon&) = delete;
  XEmbedTrayIcon& operator=(const XEmbedTrayIcon&) = delete;

  // The screen has a tray now.
  bool trayAvailable() const;

  void setIcon(const QIcon& icon);
  const QIcon& icon() const { return icon_; }
  void setToolTip(const QString& text);

  // Docks the icon in the tray there is now and in each one that comes
  // later, until hide().
  void show();
  // Takes the icon out of its tray and docks it nowhere.
  void hide();
  bool isShown() const { return wanted_; }
  // The icon was handed to a tray, which may not have taken it in yet.
  bool isDocking() const { return window_ != 0; }
  // A tray holds the icon and shows it.
  bool isEmbedded() const { return embedded_; }
  // Where the icon is on the screen; invalid while it is not embedded.
  QRect geometry() const;

 Q_SIGNALS:
  // A click (either button) on the icon, where the pointer was.
  void activated(QPoint at);
  // A tray appeared or went away.
  void trayChanged();
  // A tray took the icon in or let it go.
  void embeddedChanged(bool embedded);

 protected:
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  std::uint32_t trayManager() const;
  void dock();
  void createWindow(std::uint32_t manager);
  void destroyWindow();
  void paint();
  void setEmbedded(bool embedded);
  void setTitleProperties();
  void watchRoot();

  xcb_connection_t* connection_ = nullptr;
  std::uint32_t root_ = 0;
  std::uint32_t rootVisual_ = 0;
  std::uint8_t rootDepth_ = 0;
  // Atoms, interned once.
  std::uint32_t traySelection_ = 0;
  std::uint32_t trayOpcode_ = 0;
  std::uint32_t trayVisual_ = 0;
  std::uint32_t manager_ = 0;  // the MANAGER message type
  std::uint32_t xembedInfo_ = 0;
  std::uint32_t netWmName_ = 0;
  std::uint32_t utf8String_ = 0;

  bool wanted_ = false;
  QIcon icon_;
  QString toolTip_;
  // The window in (or on its way into) a tray, and that tray.
  std::uint32_t window_ = 0;
  std::uint32_t gc_ = 0;
  std::uint32_t colormap_ = 0;
  std::uint32_t dockedTo_ = 0;
  std::uint8_t depth_ = 0;
  bool inheritsBackground_ = false;  // the tray's background shows through
  std::uint32_t parent_ = 0;
  bool mapped_ = false;
  bool embedded_ = false;
  QSize size_;
  QTimer toolTipTimer_;
  QPoint pointer_;
};

}  // namespace corvane::menubar
