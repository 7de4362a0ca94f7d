#include "menubar/app/ThemeBridge.h"

namespace corvane::menubar {

QColor themeColor(const ColorTable& colors, const QString& name, ColorScheme scheme) {
  const Rgb c = colors.color(name.toStdString(), scheme);
  return QColor(c.r, c.g, c.b);
}

QVariantMap themeColorMap(const ColorTable& colors, ColorScheme scheme) {
  QVariantMap map;
  for (const auto name : kColorNames) {
    const QString key = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    map.insert(key, themeColor(colors, key, scheme));
  }
  return map;
}

QString symbolUrl(const QString& name, const QColor& color) {
  // The colour travels in the URL so that each tint is its own image.
  return QStringLiteral("image://symbol/%1?%2").arg(name, color.name(QColor::HexRgb).mid(1));
}

}  // namespace corvane::menubar
