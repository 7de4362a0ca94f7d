// The real helper with the desktop's own tray hosts on a virtual screen:
// an XEmbed tray (trayer), a status-notifier watcher with a host that draws
// the item's pictures as they are (status-notifier-watcher and
// gtk-sni-tray-standalone), and a desktop panel with a watcher and a host of
// its own (xfce4-panel). Whatever starts late, restarts or leaves, the icon
// shows in one place, and reads on a dark and on a light bar.
#include <gtest/gtest.h>

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>
#include <filesystem>
#include <fstream>
#include <map>

#include "menubar/NotificationBus.h"
#include "menubar/app/HelperOnADesktop.h"
#include "menubar/app/Screenshots.h"
#include "menubar/model/ThemeColors.h"

namespace corvane::menubar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::readFile;
using testing::waitFor;

constexpr auto kCeiling = 30s;

// The pixels of a grey glyph (the badge's orange aside) that stand out on
// the bar's own colour, the one most of its pixels have. A glyph in the
// bar's colour leaves only its badge, and none of these.
int glyphPixels(const QImage& shot) {
  if (shot.isNull()) return 0;
  std::map<QRgb, int> counts;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) ++counts[shot.pixel(x, y) & 0xFFFFFF];
  const QRgb bar = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                     return a.second < b.second;
                   })->first;
  const Rgb barColour{static_cast<std::uint8_t>(qRed(bar)), static_cast<std::uint8_t>(qGreen(bar)),
                      static_cast<std::uint8_t>(qBlue(bar))};
  int count = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QRgb p = shot.pixel(x, y);
      const int spread = std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)});
      const Rgb colour{static_cast<std::uint8_t>(qRed(p)), static_cast<std::uint8_t>(qGreen(p)),
                       static_cast<std::uint8_t>(qBlue(p))};
      if (spread <= 40 && contrastRatio(colour, barColour) >= 3.0) ++count;
    }
  return count;
}

// Enough of the glyph to make it out at 16 pixels and up.
constexpr int kVisibleGlyph = 25;

class DesktopHosts : public testing::HelperOnADesktop {
 protected:
  // Skips the test where a program it needs is not installed.
  bool have(const std::vector<std::pair<std::string, std::string>>& programs) {
    for (const auto& [path, package] : programs)
      if (auto why = testing::missingProgram(path, package)) {
        skipped_ = *why;
        return false;
      }
    return true;
  }

  void startDesktop() {
    display_ = std::make_unique<testing::VirtualDisplay>(folder_.path());
    ASSERT_TRUE(display_->ready()) << readFile(folder_ / "xvfb.log");
    bus_ = std::make_unique<testing::NotificationBus>(folder_.path(), 0, /*withServer=*/false);
    x_ = std::make_unique<testing::XConnection>(display_->name());
    ASSERT_TRUE(x_->ok());
    observer_ = QDBusConnection::connectToBus(QString::fromStdString(bus_->address()), observerName());
    ASSERT_TRUE(observer_.isConnected());
  }
  ~DesktopHosts() override { QDBusConnection::disconnectFromBus(observerName()); }

  QString observerName() const { return QStringLiteral("desktop-hosts-") + QString::fromStdString(folder_.path()); }

  std::vector<std::string> desktopEnvironment() const {
    return {"PATH=/usr/bin:/bin",
            "LANG=C.UTF-8",
            "DISPLAY=" + display_->name(),
            "DBUS_SESSION_BUS_ADDRESS=" + bus_->address(),
            "HOME=" + (folder_ / "home"),
            "XDG_CONFIG_HOME=" + (folder_ / "home/.config"),
            "XDG_CACHE_HOME=" + (folder_ / "home/.cache"),
            "XDG_DATA_HOME=" + (folder_ / "home/.local/share"),
            "XDG_RUNTIME_DIR=" + (folder_ / "runtime"),
            // No accessibility bus, and the desktop's settings stay in memory.
            "NO_AT_BRIDGE=1",
            "GSETTINGS_BACKEND=memory"};
  }

  ChildProcess run(std::vector<std::string> args, const std::string& name) {
    return ChildProcess(std::move(args), desktopEnvironment(), folder_ / (name + ".log"));
  }

  void startHelperOnTheDesktop(bool noTrayYet) {
    startHelper({"DISPLAY=" + display_->name(), "QT_QPA_PLATFORM=xcb", "DBUS_SESSION_BUS_ADDRESS=" + bus_->address()},
                noTrayYet);
  }

  ChildProcess startTrayer(const char* tint) {
    return run({"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                "--transparent", "true", "--alpha", "0", "--tint", tint},
               "trayer");
  }

  std::string service() const { return "org.kde.StatusNotifierItem-" + std::to_string(helper_.pid()) + "-1"; }

  // The items the watcher on the bus lists now.
  QStringList listedItems() {
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("RegisteredStatusNotifierItems");
    const QDBusMessage reply = observer_.call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().first().value<QDBusVariant>().variant().toStringList();
  }
  bool watcherListsTheHelper() {
    for (const QString& item : listedItems())
      if (item.section(u'/', 0, 0).toStdString() == service()) return true;
    return false;
  }
  bool owned(const QString& name) { return observer_.interface()->isServiceRegistered(name); }

  // The icon in the XEmbed tray, there now.
  bool inTrayer() { return x_->embeddedWindow("trayer", "CorvaneHelper").has_value(); }

  // Waits until the bar (a top-level window of the class) shows enough of
  // the glyph, and has done its layout (two pictures in a row the same);
  // the last picture goes to the screenshots.
  bool barShowsTheGlyph(const std::string& windowClass, const QString& shotName) {
    QImage shot;
    QImage before;
    const bool shows = waitFor(
        [&] {
          const auto bar = x_->topLevel(windowClass);
          if (!bar) return false;
          before = std::exchange(shot, x_->grabWindow(*bar));
          return glyphPixels(shot) >= kVisibleGlyph && shot == before;
        },
        kCeiling);
    QDir().mkpath(testing::kScreenshots);
    shot.save(testing::kScreenshots + "/" + shotName + ".png");
    return shows;
  }

  std::string logs() {
    std::string text = "helper:\n" + readFile(log());
    for (const char* name : {"trayer", "watcher", "host", "panel", "xfconfd"})
      if (fs::exists(folder_ / (std::string(name) + ".log")))
        text += std::string("\n") + name + ":\n" + readFile(folder_ / (std::string(name) + ".log"));
    return text;
  }

  std::string skipped_;
  std::unique_ptr<testing::VirtualDisplay> display_;
  std::unique_ptr<testing::NotificationBus> bus_;
  std::unique_ptr<testing::XConnection> x_;
  QDBusConnection observer_{QStringLiteral("unconnected")};
};

const std::vector<std::pair<std::string, std::string>> kWatcherAndHost = {
    {"/usr/bin/Xvfb", "xvfb"},
    {"/usr/bin/trayer", "trayer"},
    {"/usr/bin/status-notifier-watcher", "haskell-status-notifier-item-utils"},
    {"/usr/bin/gtk-sni-tray-standalone", "haskell-gtk-sni-tray-utils"}};

// The watcher takes its name a moment before it serves its object, so the
// first registration fails; the helper tries again. Until a host shows the
// item, the XEmbed icon stays; when the host leaves (this watcher says
// nothing of it) or the watcher goes, the XEmbed icon comes back.
TEST_F(DesktopHosts, AWatcherAndAHostComingAndGoingLeaveTheIconShownInOnePlace) {
  if (!have(kWatcherAndHost)) GTEST_SKIP() << skipped_;
  ASSERT_NO_FATAL_FAILURE(startDesktop());
  ChildProcess trayer = startTrayer("0x2b2b2b");
  ASSERT_NO_FATAL_FAILURE(startHelperOnTheDesktop(/*noTrayYet=*/false));
  ASSERT_TRUE(waitFor([&] { return inTrayer(); }, kCeiling)) << logs();

  const struct {
    const char* bar;
    const char* name;
  } bars[] = {{"#202020", "dark"}, {"#f0f0f0", "light"}, {"#202020", "dark"}};
  for (const auto& round : bars) {
    SCOPED_TRACE(round.name);
    ChildProcess watcher = run({"/usr/bin/status-notifier-watcher"}, "watcher");
    ASSERT_TRUE(waitFor([&] { return watcherListsTheHelper(); }, kCeiling)) << logs();
    // Listed, but no host shows it: the XEmbed icon stays.
    EXPECT_TRUE(inTrayer());

    ChildProcess host = run({"/usr/bin/gtk-sni-tray-standalone", "--bottom", "--color", round.bar}, "host");
    EXPECT_TRUE(barShowsTheGlyph("Gtk-sni-tray-standalone", QStringLiteral("host-gtk-sni-%1").arg(round.name)))
        << logs();
    EXPECT_TRUE(waitFor([&] { return !inTrayer(); }, kCeiling)) << "two icons at once\n" << logs();

    // The host quits; the watcher stays and says nothing.
    host.stop();
    EXPECT_TRUE(waitFor([&] { return inTrayer(); }, kCeiling)) << logs();

    // A host again, then both go at once.
    host = run({"/usr/bin/gtk-sni-tray-standalone", "--bottom", "--color", round.bar}, "host");
    EXPECT_TRUE(waitFor([&] { return !inTrayer(); }, kCeiling)) << logs();
    host.stop();
    watcher.stop();
    EXPECT_TRUE(waitFor([&] { return inTrayer(); }, kCeiling)) << logs();
  }
  EXPECT_TRUE(helper_.running());
}

// The helper starts while a watcher and a host show the item; when both
// quit, the icon goes to the XEmbed tray (drawn by the helper, not handed
// to the bus where nobody shows it).
TEST_F(DesktopHosts, AHostThatWasThereAtStartLeavesTheIconToTheXEmbedTray) {
  if (!have(kWatcherAndHost)) GTEST_SKIP() << skipped_;
  ASSERT_NO_FATAL_FAILURE(startDesktop());
  ChildProcess watcher = run({"/usr/bin/status-notifier-watcher"}, "watcher");
  ASSERT_TRUE(waitFor([&] { return owned(QStringLiteral("org.kde.StatusNotifierWatcher")); }, kCeiling));
  ChildProcess host = run({"/usr/bin/gtk-sni-tray-standalone", "--bottom", "--color", "#f0f0f0"}, "host");
  ASSERT_TRUE(waitFor([&] { return x_->topLevel("Gtk-sni-tray-standalone").has_value(); }, kCeiling)) << logs();
  ChildProcess trayer = startTrayer("0xeeeeee");
  ASSERT_TRUE(waitFor([&] { return x_->topLevel("trayer").has_value(); }, kCeiling)) << logs();

  ASSERT_NO_FATAL_FAILURE(startHelperOnTheDesktop(/*noTrayYet=*/false));
  EXPECT_TRUE(barShowsTheGlyph("Gtk-sni-tray-standalone", QStringLiteral("host-gtk-sni-at-start"))) << logs();
  EXPECT_FALSE(inTrayer());

  host.stop();
  watcher.stop();
  ASSERT_TRUE(waitFor([&] { return inTrayer(); }, kCeiling)) << logs();
  const auto icon = x_->embeddedWindow("trayer", "CorvaneHelper");
  ASSERT_TRUE(icon);
  EXPECT_TRUE(waitFor([&] { return glyphPixels(x_->grabWindow(*icon)) >= kVisibleGlyph; }, kCeiling));
  EXPECT_TRUE(helper_.running());
}

// The desktop panel's own configuration: one panel along the top holding
// the notification area, dark (the desktop's dark theme for the panel) or
// light, with no first-start questions.
void writePanelConfiguration(const std::string& configHome, bool dark) {
  const std::string folder = configHome + "/xfce4/xfconf/xfce-perchannel-xml";
  fs::create_directories(folder);
  const char* shade = dark ? "0.13" : "0.94";
  std::ofstream(folder + "/xfce4-panel.xml")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<channel name=\"xfce4-panel\" version=\"1.0\">\n"
         "  <property name=\"configver\" type=\"int\" value=\"2\"/>\n"
         "  <property name=\"panels\" type=\"array\">\n"
         "    <value type=\"int\" value=\"1\"/>\n"
         "    <property name=\"dark-mode\" type=\"bool\" value=\""
      << (dark ? "true" : "false")
      << "\"/>\n"
         "    <property name=\"panel-1\" type=\"empty\">\n"
         "      <property name=\"position\" type=\"string\" value=\"p=6;x=0;y=0\"/>\n"
         "      <property name=\"length\" type=\"uint\" value=\"100\"/>\n"
         "      <property name=\"position-locked\" type=\"bool\" value=\"true\"/>\n"
         "      <property name=\"icon-size\" type=\"uint\" value=\"16\"/>\n"
         "      <property name=\"size\" type=\"uint\" value=\"26\"/>\n"
         "      <property name=\"background-style\" type=\"uint\" value=\"1\"/>\n"
         "      <property name=\"background-rgba\" type=\"array\">\n"
         "        <value type=\"double\" value=\""
      << shade << "\"/><value type=\"double\" value=\"" << shade << "\"/><value type=\"double\" value=\"" << shade
      << "\"/><value type=\"double\" value=\"1\"/>\n"
         "      </property>\n"
         "      <property name=\"plugin-ids\" type=\"array\">\n"
         "        <value type=\"int\" value=\"1\"/>\n"
         "      </property>\n"
         "    </property>\n"
         "  </property>\n"
         "  <property name=\"plugins\" type=\"empty\">\n"
         "    <property name=\"plugin-1\" type=\"string\" value=\"systray\"/>\n"
         "  </property>\n"
         "</channel>\n";
}

// Where the bus would start the panel's settings service from.
std::string settingsServiceProgram() {
  std::ifstream in("/usr/share/dbus-1/services/org.xfce.Xfconf.service");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("Exec=")) return line.substr(5);
  return "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd";
}

// The panel brings a watcher and a host of its own (and an XEmbed tray):
// started after the helper and restarted, on a dark and on a light bar,
// it shows the icon once.
TEST_F(DesktopHosts, ADesktopPanelStartedLateOrRestartedShowsTheIconOnADarkAndALightBar) {
  if (!have({{"/usr/bin/Xvfb", "xvfb"}, {"/usr/bin/xfce4-panel", "xfce4-panel"}})) GTEST_SKIP() << skipped_;
  const std::string settings = settingsServiceProgram();
  if (auto why = testing::missingProgram(settings, "xfconf")) GTEST_SKIP() << *why;
  ASSERT_NO_FATAL_FAILURE(startDesktop());
  ASSERT_NO_FATAL_FAILURE(startHelperOnTheDesktop(/*noTrayYet=*/true));

  for (const bool dark : {true, false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    // The settings service reads the configuration when it starts; it is
    // started here, so that the bus never starts one with the machine's
    // own home.
    writePanelConfiguration(folder_ / "home/.config", dark);
    ChildProcess xfconfd = run({settings}, "xfconfd");
    ASSERT_TRUE(waitFor([&] { return owned(QStringLiteral("org.xfce.Xfconf")); }, kCeiling)) << logs();
    ChildProcess panel = run({"/usr/bin/xfce4-panel", "--disable-wm-check"}, "panel");
    EXPECT_TRUE(waitFor([&] { return watcherListsTheHelper(); }, kCeiling)) << logs();
    // Shown by the panel's host, so not in its XEmbed tray as well.
    EXPECT_TRUE(waitFor([&] { return !x_->embeddedWindow("Xfce4-panel", "CorvaneHelper"); }, kCeiling)) << logs();
    EXPECT_TRUE(barShowsTheGlyph("Xfce4-panel", QStringLiteral("host-xfce-panel-%1").arg(dark ? "dark" : "light")))
        << logs();
    panel.stop();
    xfconfd.stop();
    ASSERT_TRUE(waitFor([&] { return !owned(QStringLiteral("org.xfce.Xfconf")); }, kCeiling));
  }
  EXPECT_TRUE(helper_.running());
}

}  // namespace
}  // namespace corvane::menubar
