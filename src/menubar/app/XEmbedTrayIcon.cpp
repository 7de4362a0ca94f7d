#include "menubar/app/XEmbedTrayIcon.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSysInfo>
#include <QtCore/QtEndian>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolTip>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace corvane::menubar {

namespace {

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// The system tray protocol's dock request, and the XEmbed flag that asks
// the embedder to show the window.
constexpr std::uint32_t kRequestDock = 0;
constexpr std::uint32_t kXEmbedMapped = 1;
// The size hints' flags for a smallest and a base size.
constexpr std::uint32_t kMinimumSizeHint = 1u << 4;
constexpr std::uint32_t kBaseSizeHint = 1u << 8;
// Trays size their icons; this is only the size before they do.
constexpr std::uint16_t kInitialSide = 22;
// No tray icon is larger; a bigger slot gets the icon at this size.
constexpr int kLargestSide = 256;
constexpr int kToolTipDelayMs = 600;

// Tooltips are widgets: only an application with widgets shows them.
bool showsToolTips() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

void hideToolTip() {
  if (showsToolTips()) QToolTip::hideText();
}

xcb_atom_t intern(xcb_connection_t* connection, const std::string& name) {
  const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The X server's pixels are in its byte order; QImage's 32-bit formats in
// the host's.
bool serverSwapsBytes(xcb_connection_t* connection) {
  const bool serverLittle = xcb_get_setup(connection)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  return serverLittle != (QSysInfo::ByteOrder == QSysInfo::LittleEndian);
}

void swapPixels(QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) row[x] = qbswap(row[x]);
  }
}

// The depth of a visual of the screen; 0 when the screen has no such visual.
std::uint8_t depthOfVisual(const xcb_screen_t* screen, xcb_visualid_t visual) {
  for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem != 0; xcb_depth_next(&depths))
    for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem != 0; xcb_visualtype_next(&visuals))
      if (visuals.data->visual_id == visual) return depths.data->depth;
  return 0;
}

}  // namespace

XEmbedTrayIcon::XEmbedTrayIcon(QObject* parent) : QObject(parent) {
  toolTipTimer_.setSingleShot(true);
  toolTipTimer_.setInterval(kToolTipDelayMs);
  connect(&toolTipTimer_, &QTimer::timeout, this, [this] {
    if (embedded_ && !toolTip_.isEmpty() && showsToolTips())
      QToolTip::showText(pointer_, toolTip_);
  });
  auto* x11 = qApp == nullptr ? nullptr : qApp->nativeInterface<QNativeInterface::QX11Application>();
  connection_ = x11 == nullptr ? nullptr : x11->connection();
  if (connection_ == nullptr) return;
  // The screen of the display the connection was opened on.
  int screenNumber = 0;
  char* host = nullptr;
  int display = 0;
  if (xcb_parse_display(nullptr, &host, &display, &screenNumber) == 0) screenNumber = 0;
  std::free(host);
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  for (int i = 0; i < screenNumber && screens.rem > 1; ++i) xcb_screen_next(&screens);
  root_ = screens.data->root;
  rootVisual_ = screens.data->root_visual;
  rootDepth_ = screens.data->root_depth;
  traySelection_ = intern(connection_, "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
  trayOpcode_ = intern(connection_, "_NET_SYSTEM_TRAY_OPCODE");
  trayVisual_ = intern(connection_, "_NET_SYSTEM_TRAY_VISUAL");
  manager_ = intern(connection_, "MANAGER");
  xembedInfo_ = intern(connection_, "_XEMBED_INFO");
  netWmName_ = intern(connection_, "_NET_WM_NAME");
  utf8String_ = intern(connection_, "UTF8_STRING");
  watchRoot();
  QCoreApplication::instance()->installNativeEventFilter(this);
}

XEmbedTrayIcon::~XEmbedTrayIcon() {
  if (connection_ == nullptr) return;
  if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeNativeEventFilter(this);
  destroyWindow();
}

void XEmbedTrayIcon::watchRoot() {
  // A new tray announces itself to the clients that follow the root
  // window's structure. The mask is this connection's, which the toolkit
  // shares: its own events stay selected.
  const Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, root_), nullptr));
  const std::uint32_t mask = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection_);
}

std::uint32_t XEmbedTrayIcon::trayManager() const {
  if (connection_ == nullptr || traySelection_ == XCB_ATOM_NONE) return XCB_WINDOW_NONE;
  const Reply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, traySelection_), nullptr));
  return owner ? owner->owner : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

bool XEmbedTrayIcon::trayAvailable() const { return trayManager() != XCB_WINDOW_NONE; }

void XEmbedTrayIcon::setIcon(const QIcon& icon) {
  icon_ = icon;
  paint();
}

void XEmbedTrayIcon::setToolTip(const QString& text) {
  if (text == toolTip_) return;
  toolTip_ = text;
  setTitleProperties();
}

void XEmbedTrayIcon::show() {
  wanted_ = true;
  dock();
}

void XEmbedTrayIcon::hide() {
  wanted_ = false;
  destroyWindow();
}

void XEmbedTrayIcon::dock() {
  if (!wanted_ || connection_ == nullptr) return;
  const xcb_window_t manager = trayManager();
  if (manager == XCB_WINDOW_NONE) {
    destroyWindow();
    return;
  }
  // One dock request per window and tray: a tray asked twice keeps a
  // second, empty slot.
  if (window_ != XCB_WINDOW_NONE && dockedTo_ == manager) return;
  destroyWindow();
  // Whoever heard the old icon go may have docked a new one already.
  if (window_ != XCB_WINDOW_NONE || !wanted_) return;
  createWindow(manager);
  // The tray's own window tells when it goes.
  const std::uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection_, manager, XCB_CW_EVENT_MASK, &structure);
  xcb_client_message_event_t request{};
  request.response_type = XCB_CLIENT_MESSAGE;
  request.format = 32;
  request.window = manager;
  request.type = trayOpcode_;
  request.data.data32[0] = XCB_CURRENT_TIME;
  request.data.data32[1] = kRequestDock;
  request.data.data32[2] = window_;
  xcb_send_event(connection_, 0, manager, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&request));
  xcb_flush(connection_);
  dockedTo_ = manager;
}

void XEmbedTrayIcon::createWindow(std::uint32_t manager) {
  // A tray that names a visual embeds windows of that visual (one with an
  // alpha channel, where the tray composes its icons itself); any other
  // tray shows its own background through the icon's window.
  xcb_visualid_t visual = rootVisual_;
  std::uint8_t depth = rootDepth_;
  const Reply<xcb_get_property_reply_t> named(xcb_get_property_reply(
      connection_, xcb_get_property(connection_, 0, manager, trayVisual_, XCB_ATOM_VISUALID, 0, 1), nullptr));
  if (named && named->format == 32 && xcb_get_property_value_length(named.get()) >= 4) {
    const auto wanted = *static_cast<const xcb_visualid_t*>(xcb_get_property_value(named.get()));
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (; screens.rem != 0; xcb_screen_next(&screens))
      if (screens.data->root == root_) break;
    const std::uint8_t namedDepth = screens.rem != 0 ? depthOfVisual(screens.data, wanted) : 0;
    if (namedDepth == 32) {
      visual = wanted;
      depth = namedDepth;
    }
  }
  window_ = xcb_generate_id(connection_);
  depth_ = depth;
  inheritsBackground_ = depth != 32;
  const std::uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                               XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_ENTER_WINDOW |
                               XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_POINTER_MOTION;
  if (inheritsBackground_) {
    // Values in the order of their mask bits.
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, 1, events};
    xcb_create_window(connection_, depth, window_, root_, 0, 0, kInitialSide, kInitialSide, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                      XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  } else {
    colormap_ = xcb_generate_id(connection_);
    xcb_create_colormap(connection_, XCB_COLORMAP_ALLOC_NONE, colormap_, root_, visual);
    const std::uint32_t values[] = {0, 0, 1, events, colormap_};
    xcb_create_window(connection_, depth, window_, root_, 0, 0, kInitialSide, kInitialSide, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK |
                          XCB_CW_COLORMAP,
                      values);
  }
  gc_ = xcb_generate_id(connection_);
  xcb_create_gc(connection_, gc_, window_, 0, nullptr);
  size_ = QSize(kInitialSide, kInitialSide);
  parent_ = root_;
  mapped_ = false;

  // Trays size a slot from the smallest size the window asks for.
  std::uint32_t hints[18] = {};
  hints[0] = kMinimumSizeHint | kBaseSizeHint;
  hints[5] = hints[6] = kInitialSide;    // the smallest size
  hints[15] = hints[16] = kInitialSide;  // the base size
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                      32, 18, hints);
  const std::uint32_t info[] = {0, kXEmbedMapped};
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, xembedInfo_, xembedInfo_, 32, 2, info);
  // The class trays and tests know the icon by: "instance\0Class\0".
  const QByteArray name = QCoreApplication::applicationName().toUtf8();
  const QByteArray wmClass = name.toLower() + '\0' + name + '\0';
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      static_cast<std::uint32_t>(wmClass.size()), wmClass.constData());
  setTitleProperties();
}

void XEmbedTrayIcon::setTitleProperties() {
  if (window_ == XCB_WINDOW_NONE) return;
  const QByteArray title = toolTip_.toUtf8();
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, netWmName_, utf8String_, 8,
                      static_cast<std::uint32_t>(title.size()), title.constData());
  const QByteArray latin = toolTip_.toLatin1();
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      static_cast<std::uint32_t>(latin.size()), latin.constData());
  xcb_flush(connection_);
}

void XEmbedTrayIcon::destroyWindow() {
  toolTipTimer_.stop();
  if (window_ != XCB_WINDOW_NONE) {
    // The tray sees its client window go and drops the slot with it.
    xcb_free_gc(connection_, gc_);
    xcb_destroy_window(connection_, window_);
    if (colormap_ != 0) xcb_free_colormap(connection_, colormap_);
    xcb_flush(connection_);
  }
  window_ = XCB_WINDOW_NONE;
  gc_ = 0;
  colormap_ = 0;
  dockedTo_ = XCB_WINDOW_NONE;
  mapped_ = false;
  setEmbedded(false);
}

void XEmbedTrayIcon::setEmbedded(bool embedded) {
  if (embedded == embedded_) return;
  embedded_ = embedded;
  Q_EMIT embeddedChanged(embedded_);
}

QRect XEmbedTrayIcon::geometry() const {
  if (!embedded_) return {};
  const Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
      connection_, xcb_translate_coordinates(connection_, window_, root_, 0, 0), nullptr));
  if (!at) return {};
  return QRect(QPoint(at->dst_x, at->dst_y), size_);
}

void XEmbedTrayIcon::paint() {
  if (window_ == XCB_WINDOW_NONE || !mapped_ || size_.isEmpty()) return;
  const int width = size_.width();
  const int height = size_.height();
  const bool swap = serverSwapsBytes(connection_);
  QImage canvas;
  if (inheritsBackground_) {
    // Only a window on the screen has pixels to read.
    const Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window_), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return;
    // The server paints the tray's background into the window; the icon
    // is drawn over what it painted.
    xcb_clear_area(connection_, 0, window_, 0, 0, static_cast<std::uint16_t>(width),
                   static_cast<std::uint16_t>(height));
    const Reply<xcb_get_image_reply_t> shown(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, 0, 0, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), ~0u),
        nullptr));
    canvas = QImage(size_, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    if (shown && xcb_get_image_data_length(shown.get()) >= width * height * 4) {
      const std::uint8_t* data = xcb_get_image_data(shown.get());
      for (int y = 0; y < height; ++y) std::memcpy(canvas.scanLine(y), data + y * width * 4, width * 4);
      if (swap) swapPixels(canvas);
    }
  } else {
    canvas = QImage(size_, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
  }
  {
    QPainter painter(&canvas);
    const int side = std::min({width, height, kLargestSide});
    icon_.paint(&painter, QRect((width - side) / 2, (height - side) / 2, side, side));
  }
  if (swap) swapPixels(canvas);
  // In strips that each fit one request.
  const std::uint32_t maxBytes = xcb_get_maximum_request_length(connection_) * 4 - 64;
  const int rowsPerStrip = std::max(1, static_cast<int>(maxBytes / static_cast<std::uint32_t>(width * 4)));
  for (int y = 0; y < height; y += rowsPerStrip) {
    const int rows = std::min(rowsPerStrip, height - y);
    QByteArray strip(width * rows * 4, Qt::Uninitialized);
    for (int r = 0; r < rows; ++r) std::memcpy(strip.data() + r * width * 4, canvas.constScanLine(y + r), width * 4);
    xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, static_cast<std::uint16_t>(width),
                  static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y), 0, depth_,
                  static_cast<std::uint32_t>(strip.size()), reinterpret_cast<const std::uint8_t*>(strip.constData()));
  }
  xcb_flush(connection_);
}

bool XEmbedTrayIcon::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (connection_ == nullptr || eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  switch (event->response_type & 0x7F) {
    case XCB_CLIENT_MESSAGE: {
      const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
      if (client->window != root_ || client->type != manager_ || client->data.data32[1] != traySelection_) break;
      // A tray took the screen's tray selection (a new one, or one that
      // restarted).
      Q_EMIT trayChanged();
      dock();
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
      if (destroyed->window == dockedTo_ && dockedTo_ != XCB_WINDOW_NONE) {
        destroyWindow();
        Q_EMIT trayChanged();
      } else if (destroyed->window == window_ && window_ != XCB_WINDOW_NONE) {
        // The tray destroyed our window with its slot; the next tray that
        // appears gets a new one.
        if (colormap_ != 0) xcb_free_colormap(connection_, colormap_);
        xcb_free_gc(connection_, gc_);
        window_ = XCB_WINDOW_NONE;
        gc_ = 0;
        colormap_ = 0;
        dockedTo_ = XCB_WINDOW_NONE;
        mapped_ = false;
        setEmbedded(false);
      }
      break;
    }
    case XCB_REPARENT_NOTIFY: {
      const auto* moved = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
      if (moved->window != window_ || window_ == XCB_WINDOW_NONE) break;
      parent_ = moved->parent;
      if (parent_ == root_) {
        // The tray let the window go (it quit, and the server gave the
        // window back to the root): it is gone from the screen before it
        // can show there.
        destroyWindow();
        Q_EMIT trayChanged();
      } else {
        setEmbedded(mapped_);
      }
      break;
    }
    case XCB_MAP_NOTIFY: {
      const auto* mapped = reinterpret_cast<const xcb_map_notify_event_t*>(event);
      if (mapped->window != window_ || window_ == XCB_WINDOW_NONE) break;
      mapped_ = true;
      if (parent_ == root_) {
        destroyWindow();
        break;
      }
      setEmbedded(true);
      paint();
      break;
    }
    case XCB_UNMAP_NOTIFY: {
      const auto* unmapped = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
      if (unmapped->window != window_ || window_ == XCB_WINDOW_NONE) break;
      mapped_ = false;
      setEmbedded(false);
      break;
    }
    case XCB_CONFIGURE_NOTIFY: {
      const auto* configured = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
      if (configured->window != window_ || window_ == XCB_WINDOW_NONE) break;
      const QSize size(configured->width, configured->height);
      if (size == size_) break;
      size_ = size;
      paint();
      break;
    }
    case XCB_EXPOSE: {
      const auto* exposed = reinterpret_cast<const xcb_expose_event_t*>(event);
      if (exposed->window == window_ && window_ != XCB_WINDOW_NONE && exposed->count == 0) paint();
      break;
    }
    case XCB_BUTTON_PRESS: {
      const auto* press = reinterpret_cast<const xcb_button_press_event_t*>(event);
      if (press->event != window_ || window_ == XCB_WINDOW_NONE) break;
      toolTipTimer_.stop();
      hideToolTip();
      // The primary and the secondary button; the wheel does nothing.
      if (press->detail == 1 || press->detail == 3) Q_EMIT activated(QPoint(press->root_x, press->root_y));
      break;
    }
    case XCB_ENTER_NOTIFY:
    case XCB_MOTION_NOTIFY: {
      // Both events keep the window and the pointer's place at the same
      // offsets.
      const auto* motion = reinterpret_cast<const xcb_motion_notify_event_t*>(event);
      if (motion->event != window_ || window_ == XCB_WINDOW_NONE) break;
      pointer_ = QPoint(motion->root_x, motion->root_y);
      if (!showsToolTips() || !QToolTip::isVisible()) toolTipTimer_.start();
      break;
    }
    case XCB_LEAVE_NOTIFY: {
      const auto* leave = reinterpret_cast<const xcb_leave_notify_event_t*>(event);
      if (leave->event != window_ || window_ == XCB_WINDOW_NONE) break;
      toolTipTimer_.stop();
      hideToolTip();
      break;
    }
    default:
      break;
  }
  return false;
}

}  // namespace corvane::menubar
