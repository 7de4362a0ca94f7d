// The status icon as trays show it: drawn from its SVG at each size a tray
// asks for, in the colour that stands out on the tray's own background, and
// named from the icon theme for hosts that draw it themselves.
#include <gtest/gtest.h>

#include <QtCore/QFileInfo>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>
#include <algorithm>
#include <ostream>

#include "menubar/app/Screenshots.h"
#include "menubar/app/StatusIcon.h"
#include "menubar/app/TrayFixture.h"
#include "menubar/app/TrayHost.h"

namespace corvane::menubar {
namespace {

using testing::expectMatchesReference;

ColorTable colors() { return loadColorTable(); }

QColor qcolor(Rgb c) { return QColor(c.r, c.g, c.b); }
Rgb rgb(QColor c) {
  return Rgb{static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
             static_cast<std::uint8_t>(c.blue())};
}

StatusIconColors iconColors(ColorScheme scheme) {
  const ColorTable table = colors();
  return {qcolor(table.color("TextPrimary", scheme)), qcolor(table.color("Warning", scheme))};
}

QImage over(const QImage& icon, QColor background) {
  QImage image(icon.size(), QImage::Format_RGB32);
  image.fill(background);
  QPainter painter(&image);
  painter.drawImage(0, 0, icon);
  return image;
}

// Pixels the glyph covers completely: a crisp rendering has a solid core
// at every size, a scaled picture smears it.
int solidPixels(const QImage& icon) {
  int count = 0;
  const QImage argb = icon.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y)
    for (int x = 0; x < argb.width(); ++x) count += qAlpha(argb.pixel(x, y)) == 255 ? 1 : 0;
  return count;
}

struct TrayCase {
  const char* name;
  QColor background;
  // What the desktop's light/dark reading says, which the tray ignores.
  ColorScheme desktop;
  friend void PrintTo(const TrayCase& c, std::ostream* out) { *out << c.name; }
};

class StatusIconOnATray : public ::testing::TestWithParam<TrayCase> {};

// The picture a tray shows at 16, 22, 24 and 32 pixels, plain (top row) and
// with the attention badge (bottom row). The glyph's colour is read from
// the tray: first drawn in the desktop's colours, the background behind it
// is read back and the icon drawn again in the scheme that stands out.
TEST_P(StatusIconOnATray, IsCrispAndStandsOutAtEverySize) {
  const auto [name, background, desktop] = GetParam();
  const ColorTable table = colors();
  QImage strip(16 + 22 + 24 + 32 + 5 * 4, 2 * 32 + 3 * 4, QImage::Format_RGB32);
  strip.fill(background);
  QPainter painter(&strip);
  int x = 4;
  for (const int side : kStatusIconSizes) {
    const QImage first = renderStatusIcon(QSize(side, side), false, iconColors(desktop));
    const auto behind = backgroundBehindIcon(over(first, background), first);
    ASSERT_TRUE(behind) << side;
    EXPECT_TRUE(testing::near(*behind, background, 1)) << side << " " << behind->name().toStdString();
    const ColorScheme scheme = schemeForBackground(table, rgb(*behind));
    const StatusIconColors chosen = iconColors(scheme);
    EXPECT_GE(contrastRatio(rgb(chosen.glyph), rgb(background)), 4.5) << side;

    for (const bool attention : {false, true}) {
      const QImage icon = renderStatusIcon(QSize(side, side), attention, chosen);
      ASSERT_EQ(icon.size(), QSize(side, side));
      // Drawn for this size, not scaled from another one.
      EXPECT_GE(solidPixels(icon), side * side / 12) << side;
      const QImage shown = over(icon, background);
      // The dot in the middle is the glyph's colour; the badge's middle is
      // the warning colour.
      EXPECT_TRUE(testing::near(shown.pixelColor(side / 2, side / 2), chosen.glyph, 2)) << side;
      const int badge = side * 21 / 24;
      if (attention)
        EXPECT_TRUE(testing::near(shown.pixelColor(badge, badge), chosen.badge, 2)) << side;
      else
        EXPECT_TRUE(testing::near(shown.pixelColor(side - 1, side - 1), background, 2)) << side;
      painter.drawImage(x, attention ? 8 + 32 : 4, icon);
    }
    x += side + 4;
  }
  painter.end();
  expectMatchesReference(strip, QStringLiteral("status-icon-%1").arg(QLatin1String(name)));
}

INSTANTIATE_TEST_SUITE_P(Trays, StatusIconOnATray,
                         ::testing::Values(TrayCase{"dark-tray", QColor(0x2B, 0x2B, 0x2B), ColorScheme::light},
                                           TrayCase{"light-tray", QColor(0xEE, 0xEE, 0xEE), ColorScheme::dark}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// Pixels of the picture, shown on the bar, that stand out from the bar:
// what is left to see of the icon.
int standingOut(const QImage& icon, QColor bar) {
  const QImage shown = over(icon, bar);
  int count = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x)
      count += contrastRatio(rgb(shown.pixelColor(x, y)), rgb(bar)) >= 3.0 ? 1 : 0;
  return count;
}

// The pictures a status-notifier host may draw as they are, on a bar whose
// colour the helper cannot know: the glyph in the desktop's colour on an
// outline in the other scheme's reads on a dark and on a light bar alike;
// without the outline it vanishes on a bar of its own shade.
TEST(StatusIcon, AnOutlinedPictureReadsOnADarkAndALightBar) {
  const QColor darkBar(0x20, 0x20, 0x20);
  const QColor lightBar(0xF0, 0xF0, 0xF0);
  QImage strip(2 * (16 + 22 + 24 + 32 + 5 * 4), 2 * 32 + 3 * 4, QImage::Format_RGB32);
  strip.fill(darkBar);
  QPainter painter(&strip);
  painter.fillRect(strip.width() / 2, 0, strip.width() / 2, strip.height(), lightBar);
  int x = 4;
  for (const QColor bar : {darkBar, lightBar}) {
    for (const int side : kStatusIconSizes) {
      for (const ColorScheme desktop : {ColorScheme::light, ColorScheme::dark}) {
        StatusIconColors colors = iconColors(desktop);
        const QImage plain = renderStatusIcon(QSize(side, side), true, colors);
        colors.outline = iconColors(desktop == ColorScheme::light ? ColorScheme::dark : ColorScheme::light).glyph;
        const QImage outlined = renderStatusIcon(QSize(side, side), true, colors);
        SCOPED_TRACE(::testing::Message() << side << (desktop == ColorScheme::light ? " light" : " dark")
                                          << " desktop on " << bar.name().toStdString());
        // A good part of the area, at every size.
        EXPECT_GE(standingOut(outlined, bar), side * side / 5);
        // The glyph keeps its colour inside the outline.
        EXPECT_EQ(outlined.pixelColor(side / 2, side / 2), colors.glyph);
        if (contrastRatio(rgb(colors.glyph), rgb(bar)) < 3.0) {
          EXPECT_LT(standingOut(plain, bar), side * side / 12);
        }
        painter.drawImage(x, desktop == ColorScheme::light ? 4 : 8 + 32, outlined);
      }
      x += side + 4;
    }
    x += 4;
  }
  painter.end();
  expectMatchesReference(strip, QStringLiteral("status-icon-outlined-pictures"));
}

TEST(StatusIcon, TheIconCarriesItsThemeNameAndDrawsAtTheSizeAsked) {
  const StatusIconColors colors = iconColors(ColorScheme::light);
  const QIcon plain = statusIcon(false, colors);
  const QIcon badged = statusIcon(true, colors);
  EXPECT_EQ(plain.name(), "corvanehelper-symbolic");
  EXPECT_EQ(badged.name(), "corvanehelper-attention-symbolic");
  for (const int side : kStatusIconSizes) {
    const QImage drawn = plain.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(drawn, renderStatusIcon(QSize(side, side), false, colors).convertToFormat(QImage::Format_ARGB32))
        << side;
  }
  // A tray that paints the icon into its slot gets it drawn for the slot.
  QImage slot(22, 22, QImage::Format_ARGB32_Premultiplied);
  slot.fill(Qt::transparent);
  QPainter painter(&slot);
  badged.paint(&painter, slot.rect());
  painter.end();
  EXPECT_EQ(slot.convertToFormat(QImage::Format_ARGB32),
            renderStatusIcon(QSize(22, 22), true, colors).convertToFormat(QImage::Format_ARGB32));
}

TEST(StatusIcon, TheBackgroundIsReadAroundTheGlyphOnly) {
  const StatusIconColors light = iconColors(ColorScheme::light);
  const QImage icon = renderStatusIcon(QSize(22, 22), true, light);
  // A dark bar with a near-black glyph on it: the glyph does not darken
  // the reading.
  const auto behind = backgroundBehindIcon(over(icon, QColor(0x40, 0x60, 0x80)), icon);
  ASSERT_TRUE(behind);
  EXPECT_TRUE(testing::near(*behind, QColor(0x40, 0x60, 0x80), 1)) << behind->name().toStdString();
  // Nothing left to read: no answer rather than a guess.
  QImage full(22, 22, QImage::Format_ARGB32_Premultiplied);
  full.fill(Qt::black);
  EXPECT_FALSE(backgroundBehindIcon(over(full, Qt::white), full));
  EXPECT_FALSE(backgroundBehindIcon(QImage(), icon));
}

// Hosts that draw the icon themselves load the names from the icon theme:
// the files are the ones the icon is drawn from, and the build tree holds
// them where a helper run from there points hosts.
TEST(StatusIcon, TheThemeFilesAreThereInTheSourceAndTheBuildTree) {
  const QString folder = statusIconThemeFolder(QStringLiteral(CORVANE_HELPER_BINARY));
  ASSERT_FALSE(folder.isEmpty());
  for (const QString& name : {kStatusIconName, kStatusAttentionIconName}) {
    const QString source = QStringLiteral(CORVANE_SOURCE_DIR "/resources/apps/%1.svg").arg(name);
    QSvgRenderer renderer(source);
    ASSERT_TRUE(renderer.isValid()) << source.toStdString();
    EXPECT_TRUE(renderer.elementExists(QStringLiteral("glyph")));
    EXPECT_EQ(renderer.elementExists(QStringLiteral("badge")), name == kStatusAttentionIconName);
    for (const char* place : {"scalable", "symbolic"}) {
      QFile built(QStringLiteral("%1/hicolor/%2/apps/%3.svg").arg(folder, QLatin1String(place), name));
      ASSERT_TRUE(built.open(QIODevice::ReadOnly)) << built.fileName().toStdString();
      QFile original(source);
      ASSERT_TRUE(original.open(QIODevice::ReadOnly));
      EXPECT_EQ(built.readAll(), original.readAll()) << built.fileName().toStdString();
    }
  }
  EXPECT_TRUE(statusIconThemeFolder(QStringLiteral("/nonexistent/bin/CorvaneHelper")).isEmpty());
}

// Without a tray the host still keeps the icon up to date: the desktop's
// scheme decides until a tray's own colours are known, and a theme change
// redraws it at once.
TEST(StatusIcon, ATrayLessHostRedrawsTheIconOnEveryThemeChange) {
  testing::TrayFixture f("ok");
  f.tray->start();
  auto& host = f.tray->host();
  EXPECT_FALSE(host.trayBackground());
  const QColor lightGlyph = iconColors(ColorScheme::light).glyph;
  const QColor darkGlyph = iconColors(ColorScheme::dark).glyph;
  EXPECT_TRUE(testing::near(host.statusIcon(32).pixelColor(16, 16), lightGlyph, 0));
  f.theme.dark = true;
  f.theme.changed();
  EXPECT_TRUE(testing::near(host.statusIcon(32).pixelColor(16, 16), darkGlyph, 0));
  EXPECT_EQ(host.statusIcon(22).size(), QSize(22, 22));
}

}  // namespace
}  // namespace corvane::menubar
