// The small SVG symbols of the tray application, tinted when drawn: the
// QML image provider "symbol".
#pragma once

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtQuick/QQuickImageProvider>

namespace corvane::menubar {

// Draws the symbol's SVG (":/corvane/icons/<name>.svg") at the size, every
// painted pixel in the colour; a null image for an unknown name.
QImage renderSymbol(const QString& name, QSize size, const QColor& color);

// "image://symbol/<name>?<RRGGBB>".
class SymbolImageProvider final : public QQuickImageProvider {
 public:
  SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace corvane::menubar
