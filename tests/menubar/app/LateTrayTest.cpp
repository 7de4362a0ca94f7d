// The real helper started before any tray: it serves on, and shows its icon
// as soon as a tray host appears: an XEmbed tray on a real X server (in the
// colours that stand out on that tray), or a status-notifier host on the
// session bus.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <filesystem>
#include <fstream>

#include "menubar/NotificationBus.h"
#include "menubar/app/HelperOnADesktop.h"
#include "menubar/app/StatusNotifierItem.h"
#include "menubar/app/Screenshots.h"
#include "menubar/app/TrayDesktop.h"
#include "menubar/app/TrayFixture.h"

namespace corvane::menubar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::readFile;
using testing::waitFor;

using testing::kNoTray;
using testing::kTrayCame;

int occurrences(const std::string& text, std::string_view part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class LateTray : public testing::HelperOnADesktop {};

// The icon is drawn in the glyph colour: its solid middle dot and a good
// part of the arc (anti-aliased edges aside).
bool showsGlyph(const QImage& shot, QColor glyph) {
  if (shot.isNull() || !testing::near(shot.pixelColor(shot.width() / 2, shot.height() / 2), glyph, 6)) return false;
  int solid = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) solid += testing::near(shot.pixelColor(x, y), glyph, 6) ? 1 : 0;
  return solid >= shot.width() * shot.height() / 10;
}

TEST_F(LateTray, AnXEmbedTrayStartedAfterTheHelperShowsTheIconInColoursThatStandOut) {
  for (const auto& [path, package] : {std::pair{"/usr/bin/Xvfb", "xvfb"}, std::pair{"/usr/bin/trayer", "trayer"}})
    if (auto why = testing::missingProgram(path, package)) GTEST_SKIP() << *why;
  testing::VirtualDisplay display(folder_.path());
  ASSERT_TRUE(display.ready()) << readFile(folder_ / "xvfb.log");
  // A session bus with no status-notifier host on it.
  testing::NotificationBus bus(folder_.path(), 0, /*withServer=*/false);
  startHelper({"DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb", "DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
  testing::XConnection x(display.name());
  ASSERT_TRUE(x.ok());
  EXPECT_FALSE(x.embeddedWindow("trayer", "CorvaneHelper"));

  // The desktop reads light, so the icon first comes in a dark glyph; the
  // tray's own background decides. A restarted tray gets the icon again,
  // once: a second dock request would leave an empty slot beside it.
  const QColor darkGlyph(0x15, 0x17, 0x1C);
  const QColor lightGlyph(0xF2, 0xF3, 0xF5);
  const struct {
    const char* tint;
    QColor glyph;
  } trays[] = {{"0x2b2b2b", lightGlyph}, {"0xeeeeee", darkGlyph}, {"0x2b2b2b", lightGlyph},
               {"0xeeeeee", darkGlyph}};
  for (const auto& tray : trays) {
    ChildProcess trayer({"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                         "--height", "24", "--transparent", "true", "--alpha", "0", "--tint", tray.tint},
                        {"PATH=/usr/bin:/bin", "DISPLAY=" + display.name(), "HOME=" + (folder_ / "home")},
                        folder_ / "trayer.log");
    std::optional<xcb_window_t> icon;
    ASSERT_TRUE(waitFor([&] { return (icon = x.embeddedWindow("trayer", "CorvaneHelper")).has_value(); }, 30s))
        << tray.tint << "\n" << readFile(log()) << readFile(folder_ / "trayer.log");
    QImage shot;
    const bool drawn = waitFor(
        [&] {
          const auto at = x.position(*icon);
          const auto extent = x.size(*icon);
          if (!at || !extent) return false;
          shot = x.grab(at->first, at->second, extent->first, extent->second);
          return showsGlyph(shot, tray.glyph);
        },
        30s);
    shot.save(QStringLiteral(CORVANE_SCREENSHOT_DIR "/late-xembed-tray-%1.png").arg(QLatin1String(tray.tint)));
    EXPECT_TRUE(drawn) << tray.tint;
    EXPECT_GE(shot.width(), 16);
    // The tray is as wide as its one slot: the icon and an even margin. The
    // tray sizes itself, and the icon in it, after the icon is in, so both
    // are read until they settle; an empty second slot never would.
    const auto bar = x.topLevel("trayer");
    ASSERT_TRUE(bar);
    int barWidth = 0, iconWidth = 0, slotWidth = 0;
    const bool oneSlot = waitFor(
        [&] {
          const auto barAt = x.position(*bar);
          const auto iconAt = x.position(*icon);
          const auto barSize = x.size(*bar);
          const auto iconSize = x.size(*icon);
          if (!barAt || !iconAt || !barSize || !iconSize) return false;
          barWidth = barSize->first;
          iconWidth = iconSize->first;
          slotWidth = iconWidth + 2 * (iconAt->first - barAt->first);
          return barWidth == slotWidth;
        },
        10s);
    EXPECT_TRUE(oneSlot) << tray.tint << ": the tray is " << barWidth << " px wide, one slot " << slotWidth
                         << " (icon " << iconWidth << " px)";
    const auto iconAt = x.position(*icon);
    ASSERT_TRUE(iconAt);
    if (&tray == &trays[0]) {
      // A click on the icon opens the panel below it, at the screen's
      // right edge where the tray is.
      ASSERT_TRUE(x.press(*icon));
      std::optional<xcb_window_t> panel;
      ASSERT_TRUE(waitFor([&] { return (panel = x.topLevel("CorvaneHelper")).has_value(); }, 30s)) << readFile(log());
      EXPECT_TRUE(waitFor(
          [&] {
            const auto at = x.position(*panel);
            const auto extent = x.size(*panel);
            return at && extent && at->second >= iconAt->second + shot.height() &&
                   at->first + extent->first >= iconAt->first && at->first <= iconAt->first + shot.width();
          },
          30s));
    }
    trayer.stop();
  }
  EXPECT_TRUE(helper_.running());
  const std::string text = readFile(log());
  EXPECT_EQ(occurrences(text, kNoTray), 1) << text;
  EXPECT_EQ(occurrences(text, kTrayCame), 1) << text;
}

// A tray that names the colour of its icons (as desktop panels do, and
// change with their theme) gets the glyph in that colour.
TEST_F(LateTray, AnXEmbedTrayThatNamesItsIconColourGetsTheGlyphInIt) {
  for (const auto& [path, package] : {std::pair{"/usr/bin/Xvfb", "xvfb"}, std::pair{"/usr/bin/trayer", "trayer"}})
    if (auto why = testing::missingProgram(path, package)) GTEST_SKIP() << *why;
  testing::VirtualDisplay display(folder_.path());
  ASSERT_TRUE(display.ready()) << readFile(folder_ / "xvfb.log");
  testing::NotificationBus bus(folder_.path(), 0, /*withServer=*/false);
  writeColorScheme("prefer-light");
  auto env = keyfileSettings();
  env.insert(env.end(),
             {"DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb", "DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
  startHelper(env);
  testing::XConnection x(display.name());
  ASSERT_TRUE(x.ok());
  ChildProcess trayer({"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                       "24", "--transparent", "true", "--alpha", "0", "--tint", "0x2b2b2b"},
                      {"PATH=/usr/bin:/bin", "DISPLAY=" + display.name(), "HOME=" + (folder_ / "home")},
                      folder_ / "trayer.log");
  std::optional<xcb_window_t> icon;
  ASSERT_TRUE(waitFor([&] { return (icon = x.embeddedWindow("trayer", "CorvaneHelper")).has_value(); }, 30s));
  auto iconShows = [&](QColor glyph) {
    QImage shot;
    const bool shows = waitFor(
        [&] {
          const auto at = x.position(*icon);
          const auto extent = x.size(*icon);
          if (!at || !extent) return false;
          shot = x.grab(at->first, at->second, extent->first, extent->second);
          return showsGlyph(shot, glyph);
        },
        30s);
    shot.save(QStringLiteral(CORVANE_SCREENSHOT_DIR "/late-xembed-glyph-%1.png").arg(glyph.name().mid(1)));
    return shows;
  };
  EXPECT_TRUE(iconShows(QColor(0xF2, 0xF3, 0xF5)));

  // The tray names a gold foreground (with its theme, say); the theme
  // change that comes with it has the helper read the tray again.
  ASSERT_TRUE(x.setTrayColors(0, QColor(0xFF, 0xC8, 0x00)));
  writeColorScheme("prefer-dark");
  EXPECT_TRUE(iconShows(QColor(0xFF, 0xC8, 0x00))) << readFile(log());
}


TEST_F(LateTray, AStatusNotifierHostStartedAfterTheHelperGetsTheNamedIcon) {
  testing::NotificationBus bus(folder_.path(), 0, /*withServer=*/false);
  startHelper({"QT_QPA_PLATFORM=offscreen", "DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
  testing::NotifierWatcherProcess watcher(folder_.path(), bus.address());
  ASSERT_TRUE(watcher.waitUntilServing());
  ASSERT_TRUE(waitFor([&] { return !watcher.registrations().empty(); }, 30s)) << readFile(log());
  const std::string service = "org.kde.StatusNotifierItem-" + std::to_string(helper_.pid()) + "-1";
  EXPECT_EQ(watcher.registrations().front()["service"], service);

  // What the host reads: the name to look up, and where to look besides
  // its own theme folders (the build tree, for a helper run from there).
  QDBusConnection host =
      QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("late-host"));
  ASSERT_TRUE(host.isConnected());
  QDBusMessage get = QDBusMessage::createMethodCall(QString::fromStdString(service),
                                                    QStringLiteral("/StatusNotifierItem"),
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("GetAll"));
  get << QStringLiteral("org.kde.StatusNotifierItem");
  const QDBusMessage reply = host.call(get, QDBus::Block, 30000);
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  const auto properties = qdbus_cast<QVariantMap>(reply.arguments().first().value<QDBusArgument>());
  // This home has no disk access granted, which wants attention: the name
  // with the badge drawn in.
  EXPECT_EQ(properties.value("Title").toString(), "Corvane Helper needs your attention");
  EXPECT_EQ(properties.value("IconName").toString(), "corvanehelper-attention-symbolic");
  const std::string themePath = properties.value("IconThemePath").toString().toStdString();
  EXPECT_TRUE(fs::exists(themePath + "/hicolor/symbolic/apps/corvanehelper-symbolic.svg")) << themePath;
  EXPECT_TRUE(fs::exists(themePath + "/hicolor/scalable/apps/corvanehelper-attention-symbolic.svg")) << themePath;

  EXPECT_TRUE(waitFor([&] { return readFile(log()).find(kTrayCame) != std::string::npos; }, 30s));
  EXPECT_TRUE(helper_.running());
  QDBusConnection::disconnectFromBus(QStringLiteral("late-host"));
}

// What a status-notifier host shows of the item: the picture at 32 pixels.
QColor middleOfThePicture(QDBusConnection& host, const std::string& service) {
  QDBusMessage get = QDBusMessage::createMethodCall(QString::fromStdString(service),
                                                    QStringLiteral("/StatusNotifierItem"),
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("IconPixmap");
  const QDBusMessage reply = host.call(get, QDBus::Block, 30000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  const auto value = reply.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>();
  const auto pictures = qdbus_cast<StatusNotifierImages>(value);
  if (pictures.size() != 4 || pictures[3].width != 32) return {};
  const auto* p = reinterpret_cast<const unsigned char*>(pictures[3].pixels.constData()) + (16 * 32 + 16) * 4;
  return QColor(p[1], p[2], p[3], p[0]);
}

// A desktop without the settings portal keeps its colour scheme in
// GSettings; a change made while the helper runs redraws the icon.
TEST_F(LateTray, AGSettingsColourSchemeChangeWithoutAPortalRedrawsTheIcon) {
  testing::NotificationBus bus(folder_.path(), 0, /*withServer=*/false);
  testing::NotifierWatcherProcess watcher(folder_.path(), bus.address());
  ASSERT_TRUE(watcher.waitUntilServing());
  writeColorScheme("prefer-light");
  auto env = keyfileSettings();
  env.insert(env.end(), {"QT_QPA_PLATFORM=offscreen", "DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
  ASSERT_NO_FATAL_FAILURE(startHelper(env, /*noTrayYet=*/false));
  ASSERT_TRUE(waitFor([&] { return !watcher.registrations().empty(); }, 60s)) << readFile(log());
  const std::string service = "org.kde.StatusNotifierItem-" + std::to_string(helper_.pid()) + "-1";
  QDBusConnection host =
      QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("theme-host"));
  ASSERT_TRUE(host.isConnected());
  EXPECT_EQ(middleOfThePicture(host, service), QColor(0x15, 0x17, 0x1C));

  writeColorScheme("prefer-dark");
  EXPECT_TRUE(waitFor([&] { return middleOfThePicture(host, service) == QColor(0xF2, 0xF3, 0xF5); }, 30s))
      << readFile(log());
  writeColorScheme("default");
  EXPECT_TRUE(waitFor([&] { return middleOfThePicture(host, service) == QColor(0x15, 0x17, 0x1C); }, 30s));
  QDBusConnection::disconnectFromBus(QStringLiteral("theme-host"));
}

}  // namespace
}  // namespace corvane::menubar
