/*
 * Draws the tray icon from its SVG and finds out which colours suit the tray. renderStatusIcon()
 * paints outline, glyph and badge as separately tinted layers, and the icon engine calls it anew
 * for each size and pixel ratio asked for. The other functions inform the caller's choice: one
 * averages the screen pixels around the glyph, one reads the colours an X11 tray announces, and
 * one finds a theme folder next to the program. Each of these reports an empty result when it
 * cannot tell.
 */
#include "menubar/app/StatusIcon.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QGuiApplication>
#include <QtSvg/QSvgRenderer>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>

namespace corvane::menubar {

namespace {

QString resourceFor(bool attention) {
  return QStringLiteral(":/corvane/apps/%1.svg").arg(attention ? kStatusAttentionIconName : kStatusIconName);
}

// One element of the SVG where it sits in the whole picture, every painted
// pixel in the colour.
QImage elementLayer(QSize size, QSvgRenderer& renderer, const QString& id, const QColor& color) {
  QImage layer(size, QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  const QRectF box = renderer.viewBoxF();
  // An unknown element gives a clear layer, and an empty view box would mean dividing by zero
  // below.
  if (!renderer.elementExists(id) || box.isEmpty()) return layer;
  // QTransform applies the last call first: the view box origin is moved to zero, then scaled.
  // With a box starting at 2 and 16 wide, drawn 32 wide, x = 5 becomes (5 - 2) * 2 = 6.
  QTransform toImage;
  toImage.scale(size.width() / box.width(), size.height() / box.height());
  toImage.translate(-box.x(), -box.y());
  // boundsOnElement() leaves out the transforms of parent elements; transformForElement() adds
  // them.
  const QRectF bounds = toImage.mapRect(renderer.transformForElement(id).mapRect(renderer.boundsOnElement(id)));

  QPainter painter(&layer);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, id, bounds);
  // SourceIn keeps the alpha already painted and replaces the colour, so smooth edges stay smooth.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(layer.rect(), color);
  return layer;
}

void paintElement(QImage& target, QSvgRenderer& renderer, const QString& id, const QColor& color) {
  // The tinting happens in a layer of its own because SourceIn would otherwise recolour what the
  // target already holds.
  QPainter onto(&target);
  onto.drawImage(0, 0, elementLayer(target.size(), renderer, id, color));
}

// The element's shape grown by the width all round, in the colour: the
// layer stamped at sixteen points of a circle of that radius.
void paintOutline(QImage& target, QSvgRenderer& renderer, const QString& id, const QColor& color, qreal width) {
  const QImage layer = elementLayer(target.size(), renderer, id, color);
  QImage rim(target.size(), QImage::Format_ARGB32_Premultiplied);
  rim.fill(Qt::transparent);
  QPainter painter(&rim);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  constexpr int kPoints = 16;
  for (int i = 0; i < kPoints; ++i) {
    // Steps of 22.5 degrees: i = 0 shifts the layer right by the width, i = 4 shifts it down by
    // the same amount.
    const qreal angle = 2 * std::numbers::pi * i / kPoints;
    painter.drawImage(QPointF(width * std::cos(angle), width * std::sin(angle)), layer);
  }
  painter.end();
  QPainter onto(&target);
  onto.drawImage(0, 0, rim);
}

}  // namespace

QImage renderStatusIcon(QSize size, bool attention, const StatusIconColors& colors) {
  // At least one pixel each way, so that even an empty size returns an image that is not null,
  // only clear.
  QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QSvgRenderer renderer(resourceFor(attention));
  if (!renderer.isValid() || size.isEmpty()) return image;
  // The rim is a sixteenth of the width but at least one pixel: 1 at 16, 1.375 at 22, 2 at 32. It
  // is painted first so that the glyph covers its inner part.
  if (colors.outline.isValid())
    paintOutline(image, renderer, QStringLiteral("glyph"), colors.outline, std::max(1.0, size.width() / 16.0));
  paintElement(image, renderer, QStringLiteral("glyph"), colors.glyph);
  if (attention) paintElement(image, renderer, QStringLiteral("badge"), colors.badge);
  return image;
}

void StatusIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) {
  const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
  const QSize side = QSize(std::min(rect.width(), rect.height()), std::min(rect.width(), rect.height()));
  // Drawn in device pixels, then marked with the ratio: a side of 22 at ratio 2 gives 44 pixels
  // that still take up 22 units.
  QImage image = renderStatusIcon(side * ratio, attention_, colors_);
  image.setDevicePixelRatio(ratio);
  // Centres the square in the longer direction: a rectangle of 30 by 22 leaves 4 units on the
  // left.
  const QPoint corner(rect.x() + (rect.width() - side.width()) / 2, rect.y() + (rect.height() - side.height()) / 2);
  painter->drawImage(corner, image);
}

QPixmap StatusIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) {
  return scaledPixmap(size, mode, state, 1.0);
}

QPixmap StatusIconEngine::scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal scale) {
  const int side = std::min(size.width(), size.height());
  QPixmap pixmap = QPixmap::fromImage(renderStatusIcon(QSize(side, side) * scale, attention_, colors_));
  pixmap.setDevicePixelRatio(scale);
  return pixmap;
}

QSize StatusIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State) {
  const int side = std::min(size.width(), size.height());
  return QSize(side, side);
}

QList<QSize> StatusIconEngine::availableSizes(QIcon::Mode, QIcon::State) {
  QList<QSize> sizes;
  for (const int side : kStatusIconSizes) sizes.append(QSize(side, side));
  return sizes;
}

QIcon statusIcon(bool attention, const StatusIconColors& colors) {
  // QIcon takes ownership of the engine.
  return QIcon(new StatusIconEngine(attention, colors));
}

std::optional<QColor> backgroundBehindIcon(const QImage& screen, const QImage& icon) {
  if (screen.isNull()) return std::nullopt;
  const QImage pixels = screen.convertToFormat(QImage::Format_RGB32);
  // Scaled to the screen picture, so that one pair of coordinates addresses the same spot in both.
  const QImage glyph = icon.isNull() ? QImage() : icon.scaled(screen.size()).convertToFormat(QImage::Format_ARGB32);
  // A pixel counts as covered when it or one of its eight neighbours has any alpha. Without a
  // glyph nothing is covered and the whole picture is averaged.
  auto covered = [&glyph](int x, int y) {
    if (glyph.isNull()) return false;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int gx = x + dx;
        const int gy = y + dy;
        if (gx >= 0 && gy >= 0 && gx < glyph.width() && gy < glyph.height() && qAlpha(glyph.pixel(gx, gy)) > 0)
          return true;
      }
    return false;
  };
  double r = 0, g = 0, b = 0;
  // Decides whether the mean can be used: a picture of 22 by 22 has 484 pixels, so 49 must be
  // clear, as 48 * 10 is still below 484.
  qint64 count = 0;
  for (int y = 0; y < pixels.height(); ++y)
    for (int x = 0; x < pixels.width(); ++x) {
      if (covered(x, y)) continue;
      const QRgb p = pixels.pixel(x, y);
      r += qRed(p);
      g += qGreen(p);
      b += qBlue(p);
      ++count;
    }
  // A tenth of the area tells the background well enough; less is mostly
  // anti-aliasing of the glyph's own edges.
  if (count * 10 < static_cast<qint64>(pixels.width()) * pixels.height() || count == 0) return std::nullopt;
  return QColor(qRound(r / count), qRound(g / count), qRound(b / count));
}

namespace {

// xcb allocates its replies with malloc, so they need free() and not delete.
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t atom(xcb_connection_t* connection, std::string_view name) {
  // The 1 asks for existing atoms only: a name that no client has registered gives XCB_ATOM_NONE
  // instead of being created. A failed request ends the same way.
  const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

}  // namespace

std::optional<QColor> trayDeclaredForeground() {
  // The X11 interface is null on other platforms such as Wayland, which ends the search here.
  auto* x11 = qApp == nullptr ? nullptr : qApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 == nullptr ? nullptr : x11->connection();
  if (connection == nullptr) return std::nullopt;
  // The tray of the first screen: the one Qt's own tray icon embeds in.
  const xcb_atom_t selection = atom(connection, "_NET_SYSTEM_TRAY_S0");
  const xcb_atom_t colors = atom(connection, "_NET_SYSTEM_TRAY_COLORS");
  if (selection == XCB_ATOM_NONE || colors == XCB_ATOM_NONE) return std::nullopt;
  const Reply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr));
  // The tray is the window that owns the selection; no owner means no tray is running.
  if (!owner || owner->owner == XCB_WINDOW_NONE) return std::nullopt;
  // The length counts 32-bit units, so 12 covers all the channels. A property of another type
  // comes back without a value and fails the length check below.
  const Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, owner->owner, colors, XCB_ATOM_CARDINAL, 0, 12), nullptr));
  // Twelve 16-bit channels: foreground, error, warning and success.
  if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) < 3 * 4)
    return std::nullopt;
  // Points into the reply, which property keeps alive until the return. The 12 bytes checked above
  // cover the three foreground channels read here.
  const auto* channel = static_cast<const std::uint32_t*>(xcb_get_property_value(property.get()));
  return QColor::fromRgba64(static_cast<quint16>(channel[0]), static_cast<quint16>(channel[1]),
                            static_cast<quint16>(channel[2]));
}

QString statusIconThemeFolder(const QString& executable) {
  if (executable.isEmpty()) return {};
  const QDir beside = QFileInfo(executable).absoluteDir();
  // For a program at /opt/app/bin/tool this gives /opt/app/share/icons.
  const QString folder = QDir::cleanPath(beside.absoluteFilePath(QStringLiteral("../share/icons")));
  const QString probe = folder + QStringLiteral("/hicolor/scalable/apps/") + kStatusIconName + QStringLiteral(".svg");
  // The folder counts only if it holds the plain status icon; some other share/icons is not
  // enough.
  return QFileInfo::exists(probe) ? folder : QString();
}

}  // namespace corvane::menubar
