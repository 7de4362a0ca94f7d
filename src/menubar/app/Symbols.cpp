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
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(image.rect(), color);
  return image;
}

QImage renderStatusIcon(int size, bool attention, const QColor& tint, const QColor& warning,
                        const QColor& background) {
  QImage image = renderSymbol(QStringLiteral("corvane_helper_menu"), QSize(size, size), tint);
  if (image.isNull()) {
    image = QImage(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
  }
  if (!attention) return image;
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // A 6-point circle at the bottom-trailing corner, moved one point right
  // and down (the part outside the icon is cut off), ringed in the
  // background colour so it stands out on any bar.
  const double unit = size / 16.0;
  const QRectF circle(size - 5 * unit, size - 5 * unit, 6 * unit, 6 * unit);
  painter.setBrush(warning);
  painter.setPen(QPen(background, unit));
  painter.drawEllipse(circle);
  return image;
}

QImage SymbolImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  const auto question = id.indexOf(u'?');
  const QString name = question < 0 ? id : id.left(question);
  const QColor color = question < 0 ? QColor(Qt::black) : QColor(u'#' + id.mid(question + 1));
  const QSize wanted = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(24, 24);
  QImage image = renderSymbol(name, wanted, color.isValid() ? color : QColor(Qt::black));
  if (size != nullptr) *size = image.size();
  return image;
}

}  // namespace corvane::menubar
