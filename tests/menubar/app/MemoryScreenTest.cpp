// The memory screen: against real processes (a desktop entry's program
// listed, quit politely through its pidfd, its exit heard on the event loop
// and credited), and its pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>
#include <filesystem>
#include <fstream>

#include "menubar/app/MemoryScreen.h"
#include "menubar/app/PanelController.h"
#include "menubar/app/Screenshots.h"
#include "menubar/app/TrayFixture.h"
#include "menubar/app/TrayHost.h"
#include "platform/apps/DesktopEntries.h"

namespace corvane::menubar {
namespace {

namespace fs = std::filesystem;
using platform::WorkspaceApplication;
using testing::TrayFixture;
using testing::expectMatchesReference;
using testing::expectNoTextCutOrOverflowing;
using testing::settledGrab;

// Rows are searched one by one for the pid. An empty map means the pid is not listed, which the
// test below uses both to require the row at first and to wait for its removal.
QVariantMap rowOf(MemoryScreen& screen, int pid) {
  for (const auto& row : screen.rows())
    if (row.toMap().value("pid").toInt() == pid) return row.toMap();
  return {};
}

TEST(MemoryScreenProcesses, ListsARealApplicationQuitsItAndCreditsItsExit) {
  testing::ScratchDir dir;
  const std::string program = dir / "opt/sketch/sketch";
  fs::create_directories(fs::path(program).parent_path());
  // The program gets a path of its own in the scratch directory, and the same path goes into the
  // entry's Exec line and into the spawn, so the running process can be matched to "Sketch".
  fs::copy_file(CORVANE_TEST_APP_BINARY, program);
  ::chmod(program.c_str(), 0755);
  const std::string applications = dir / "applications";
  fs::create_directories(applications);
  std::ofstream(applications + "/org.example.Sketch.desktop")
      << "[Desktop Entry]\nType=Application\nName=Sketch\nExec=" << platform::quoteExecArgument(program) << "\n";

  pid_t child = -1;
  std::string argv0 = program;
  char* argv[] = {argv0.data(), nullptr};
  char* envp[] = {nullptr};
  ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp), 0);
  // Kills and collects the child even when an ASSERT returns early. Locals are destroyed in
  // reverse order, so the fixture declared below goes first, then the process ends, and the
  // scratch directory holding its program goes last.
  struct Reap {
    pid_t pid;
    ~Reap() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reap{child};

  TrayFixture f("memory", "light", "en", std::vector<std::string>{applications});
  f.tray->start();
  auto& panel = f.tray->panel();
  panel.showMemoryScreen();
  MemoryScreen* screen = panel.memoryScreen();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->section(), MemoryScreen::Loading);  // shown at once, filled later
  ASSERT_TRUE(TrayFixture::processUntil([&] { return screen->section() != MemoryScreen::Loading; }));
  const QVariantMap row = rowOf(*screen, child);
  ASSERT_FALSE(row.isEmpty()) << "the application is not listed";
  EXPECT_EQ(row.value("name").toString(), "Sketch");
  EXPECT_FALSE(row.value("closing").toBool());

  const auto& apps = screen->model().apps();
  const auto listed = std::find_if(apps.begin(), apps.end(), [&](const auto& a) { return a.pid == child; });
  ASSERT_NE(listed, apps.end());
  // Copied before the quit, because the entry leaves the list when the process exits and the
  // iterator must not be used after that.
  const std::int64_t shown = listed->footprintBytes;

  screen->quit(child);
  // Checked with no event processing in between: quit() itself has to mark the row as closing,
  // while the row stays listed until the exit is heard.
  EXPECT_TRUE(rowOf(*screen, child).value("closing").toBool());
  // The exit arrives through the pidfd on the event loop: credited with the
  // figure shown, gone from the list.
  ASSERT_TRUE(TrayFixture::processUntil([&] { return rowOf(*screen, child).isEmpty(); }));
  EXPECT_EQ(screen->model().freedBytes(), shown);
  EXPECT_TRUE(screen->model().closing().empty());
  int status = 0;
  // The wait succeeds only if nobody has collected the child yet, so the screen must learn of the
  // exit without reaping it. The status then shows that SIGTERM ended the process, not SIGKILL.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

// The bundle path comes from the pid, so app(101, ...) lies in /opt/101 and the footprint path
// /opt/101/x used below falls inside it.
WorkspaceApplication app(pid_t pid, const std::string& name, std::optional<std::string> icon = std::nullopt) {
  WorkspaceApplication a;
  a.pid = pid;
  a.localizedName = name;
  a.bundlePath = "/opt/" + std::to_string(pid);
  a.iconName = std::move(icon);
  return a;
}

// Five applications of a typical desktop, footprints in binary units.
void listFive(TrayFixture& f, const std::string& firstName = "Web Browser") {
  // Called before the tray starts, so that the first collection already finds these applications;
  // the workspace's list is replaced under its mutex.
  std::lock_guard lock(f.workspace.mutex);
  f.workspace.apps = {app(101, firstName), app(102, "Photo Editor"), app(103, "Mail"), app(104, "Music"),
                      app(105, "Terminal", "utilities-terminal")};
  // Keyed by pid and in falling order: 2.1 GiB, 1.2 GiB, 700 MiB, 394 MiB and 92 MiB. For
  // instance, 734,003,200 is 700 times 1,048,576.
  f.footprints.footprints = {{101, {"/opt/101/x", 2'254'857'830}}, {102, {"/opt/102/x", 1'288'490'189}},
                             {103, {"/opt/103/x", 734'003'200}},   {104, {"/opt/104/x", 413'138'944}},
                             {105, {"/opt/105/x", 96'468'992}}};
}

struct Shot {
  const char* name;         // the picture's name
  const char* scenario;     // status snapshot: pressure, swap, disk
  const char* state;        // "list", "loading", "empty", "closing", "freed", "longName"
};

class MemoryScreenshot : public ::testing::TestWithParam<std::tuple<Shot, const char*, const char*>> {};

TEST_P(MemoryScreenshot, RendersTheMemoryScreen) {
  const auto& [shot, appearance, language] = GetParam();
  const std::string state = shot.state;
  TrayFixture f(shot.scenario, appearance, language);
  if (state == "longName") {
    listFive(f, "A Remarkably Long Application Name That Cannot Possibly Fit");
  } else if (state != "empty") {
    listFive(f);
  }
  // The hold has to be in place before the tray starts, or the first collection could finish and
  // the loading picture would show a list.
  if (state == "loading") f.workspace.hold();
  // Declared after the fixture and therefore destroyed before it, so a held collection is let go
  // before teardown, also when an assertion returns early.
  struct Release {
    TrayFixture& f;
    ~Release() { f.workspace.release(); }
  } release{f};

  f.tray->start();
  f.tray->host().showPanel();
  auto& panel = f.tray->panel();
  panel.showMemoryScreen();
  MemoryScreen& screen = *panel.memoryScreen();
  // The loading case must not wait here, since its section cannot change while the workspace is
  // held.
  if (state != "loading") {
    ASSERT_TRUE(TrayFixture::processUntil([&] { return screen.section() != MemoryScreen::Loading; }));
  }
  QQuickView& view = f.tray->host().panelView();
  QQuickItem* root = view.rootObject();
  ASSERT_NE(root, nullptr);

  // Pid 102 is the Photo Editor. "closing" stops at this step and keeps the row waiting, while
  // "freed" goes on to deliver the exit.
  if (state == "closing" || state == "freed") screen.quit(102);
  if (state == "freed") {
    // The application has really ended: later collections do not list it
    // again (the panel's own refreshes may run before the picture).
    {
      std::lock_guard lock(f.workspace.mutex);
      std::erase_if(f.workspace.apps, [](const platform::WorkspaceApplication& a) { return a.pid == 102; });
    }
    // No real process stands behind pid 102, so its exit is reported to the model by hand.
    screen.model().handleTermination(102);
    ASSERT_TRUE(TrayFixture::processUntil([&] { return screen.section() == MemoryScreen::List; }));
  }

  const QImage image = settledGrab(view);
  EXPECT_EQ(image.width(), 300);
  expectNoTextCutOrOverflowing(root, {"heavyAppName"});

  const auto actions = root->findChildren<QQuickItem*>("heavyAppAction");
  if (state == "closing") {
    // The spinner takes the Quit button's place at the same width.
    ASSERT_FALSE(actions.isEmpty());
    // Every row's action is compared with the first one, so a spinner of another width than the
    // Quit buttons fails.
    for (QQuickItem* action : actions) EXPECT_EQ(action->width(), actions.front()->width());
    const auto spinners = root->findChildren<QQuickItem*>("closingSpinner");
    // Spinner items may exist in other rows too, so only visible ones are counted: one application
    // was asked to quit.
    EXPECT_EQ(std::count_if(spinners.begin(), spinners.end(), [](QQuickItem* s) { return s->isVisible(); }), 1);
  }
  if (state == "longName") {
    QQuickItem* name = nullptr;
    // The text property keeps the full name even when the drawn line is elided, so the prefix is
    // enough to find the item.
    for (QQuickItem* candidate : root->findChildren<QQuickItem*>("heavyAppName"))
      if (candidate->property("text").toString().startsWith("A Remarkably")) name = candidate;
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->property("truncated").toBool());  // cut at the end, on one line
    EXPECT_EQ(name->property("lineCount").toInt(), 1);
  }
  expectMatchesReference(image, QStringLiteral("memory-%1-%2-%3").arg(shot.name, appearance, language));
}

// The Russian suite picks from this array by index, so new shots belong at the end.
const Shot kShots[] = {
    {"normal", "ok", "list"},          {"warning-swap", "memory", "list"}, {"critical-banner", "memoryDisk", "list"},
    {"loading", "memory", "loading"},  {"empty", "ok", "empty"},           {"closing", "memory", "closing"},
    {"freed", "ok", "freed"},          {"long-name", "ok", "longName"},
};

// GoogleTest allows only letters, digits and underscores here, so the dashes are replaced:
// critical-banner, dark and ru give critical_banner_dark_ru.
std::string shotName(const ::testing::TestParamInfo<std::tuple<Shot, const char*, const char*>>& info) {
  std::string name = std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param) + "_" +
                     std::get<2>(info.param);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(English, MemoryScreenshot,
                         ::testing::Combine(::testing::ValuesIn(kShots), ::testing::Values("light", "dark"),
                                            ::testing::Values("en")),
                         shotName);
// The indices select warning-swap, critical-banner, empty and closing; with two appearances that
// makes 8 pictures, against 16 in English.
INSTANTIATE_TEST_SUITE_P(Russian, MemoryScreenshot,
                         ::testing::Combine(::testing::Values(kShots[1], kShots[2], kShots[4], kShots[5]),
                                            ::testing::Values("light", "dark"), ::testing::Values("ru")),
                         shotName);

}  // namespace
}  // namespace corvane::menubar
