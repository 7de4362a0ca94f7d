// The status icon: the monochrome glyph of the icon theme ("-symbolic"
// names, so a tray host can draw it in its own colours) and the same SVG
// drawn here, at exactly the size asked for, for trays that take pictures.
#pragma once

#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QIconEngine>
#include <QtGui/QImage>
#include <optional>

namespace corvane::menubar {

// The names in the icon theme; the second has the attention badge drawn in.
inline const QString kStatusIconName = QStringLiteral("corvanehelper-symbolic");
inline const QString kStatusAttentionIconName = QStringLiteral("corvanehelper-attention-symbolic");

// The sizes trays ask for most.
inline constexpr int kStatusIconSizes[] = {16, 22, 24, 32};

struct StatusIconColors {
  QColor glyph;
  QColor badge;
  // A rim around the glyph, in a colour that stands out where the glyph
  // does not, for pictures shown on a bar of unknown colour; none when
  // invalid.
  QColor outline = QColor();
  friend bool operator==(const StatusIconColors&, const StatusIconColors&) = default;
};

// Draws the SVG of the name at exactly this size (never a scaled picture):
// the glyph in its colour (on its outline, when there is one) and, in the
// attention icon, the badge in its own, with the gap around the badge left
// clear.
QImage renderStatusIcon(QSize size, bool attention, const StatusIconColors& colors);

// An icon that draws itself at whatever size a tray asks and carries the
// theme name (QIcon::name()).
class StatusIconEngine final : public QIconEngine {
 public:
  StatusIconEngine(bool attention, StatusIconColors colors) : attention_(attention), colors_(std::move(colors)) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
  QIconEngine* clone() const override { return new StatusIconEngine(attention_, colors_); }
  QString key() const override { return QStringLiteral("corvane-status"); }
  QString iconName() override { return attention_ ? kStatusAttentionIconName : kStatusIconName; }
  bool isNull() override { return false; }

 private:
  bool attention_;
  StatusIconColors colors_;
};

QIcon statusIcon(bool attention, const StatusIconColors& colors);

// The colour of the tray behind the icon: the mean of the screen pixels that
// the icon (as drawn at the screen picture's size) leaves clear, with a
// pixel's margin around the glyph. None when too little is left to tell.
std::optional<QColor> backgroundBehindIcon(const QImage& screen, const QImage& icon);

// The foreground colour an XEmbed tray asks its icons to be drawn in
// (its "_NET_SYSTEM_TRAY_COLORS" property), when it names one.
std::optional<QColor> trayDeclaredForeground();

// The folder (holding "hicolor/") from which a tray host can load the
// theme names when they are not installed system-wide: beside the program
// as installed, or in the build tree. Empty when there is none.
QString statusIconThemeFolder(const QString& executable);

}  // namespace corvane::menubar
