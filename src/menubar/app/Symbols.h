// The small SVG symbols of the tray application, tinted when drawn: the
// QML image provider "symbol" and the status icon with its attention badge.
#pragma once

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtQuick/QQuickImageProvider>

namespace corvane::menubar {

// Draws the symbol's SVG (":/corvane/icons/<name>.svg") at the size, every
// painted pixel in the colour; a null image for an unknown name.
QImage renderSymbol(const QString& name, QSize size, const QColor& color);

// The status icon: the menu-bar symbol in the tint and, with attention, a
// badge of 6/16 of the size in the warning colour with a ring of the
// background colour, at the bottom-trailing corner.
QImage renderStatusIcon(int size, bool attention, const QColor& tint, const QColor& warning,
                        const QColor& background);

// "image://symbol/<name>?<RRGGBB>".
class SymbolImageProvider final : public QQuickImageProvider {
 public:
  SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace corvane::menubar
