// The theme as the QML views take it: the named colours of the current
// scheme as a map, one colour, tinted symbol URLs and the font family. Each
// window's adapter (panel, setup window) publishes these the same way.
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtGui/QColor>

#include "menubar/model/Appearance.h"
#include "menubar/model/ThemeColors.h"

namespace corvane::menubar {

// The font every view uses, shipped with the application.
inline const QString kViewFontFamily = QStringLiteral("DejaVu Sans");

QColor themeColor(const ColorTable& colors, const QString& name, ColorScheme scheme);
// Every named colour, by name.
QVariantMap themeColorMap(const ColorTable& colors, ColorScheme scheme);
// "image://symbol/<name>?<RRGGBB>": the symbol tinted with the colour.
QString symbolUrl(const QString& name, const QColor& color);

}  // namespace corvane::menubar
