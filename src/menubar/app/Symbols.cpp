/*
 * Draws SVG symbols from the resources in a single colour. requestImage() splits the id into name
 * and colour, settles the size and leaves the drawing to renderSymbol().
 */
#include "menubar/app/Symbols.h"

#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

namespace corvane::menubar {

QImage renderSymbol(const QString& name, QSize size, const QColor& color) {
  // Names come from our own views, but keep them to plain symbol names.
  for (const QChar c : name)
    if (!(c.isLetterOrNumber() || c == u'.' || c == u'_')) return {};
  QSvgRenderer renderer(QStringLiteral(":/corvane/icons/%1.svg").arg(name));
  if (!renderer.isValid() || size.isEmpty()) return {};
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter);
  // SourceIn keeps the alpha already drawn and replaces the colour, so the fill tints the shape
  // and its smooth edges but not the background.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(image.rect(), color);
  return image;
}

QImage SymbolImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  const auto question = id.indexOf(u'?');
  const QString name = question < 0 ? id : id.left(question);
  // "gear?B45309" gives the name "gear" and the colour "#B45309"; a missing or unreadable colour
  // ends up black.
  const QColor color = question < 0 ? QColor(Qt::black) : QColor(u'#' + id.mid(question + 1));
  const QSize wanted = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(24, 24);
  QImage image = renderSymbol(name, wanted, color.isValid() ? color : QColor(Qt::black));
  if (size != nullptr) *size = image.size();
  return image;
}

}  // namespace corvane::menubar
