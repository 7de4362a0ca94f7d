// Opening the memory screen with 300 running processes of our user, 20 of
// them applications of desktop entries: the time from the click until the
// screen is drawn in its loading state, and until the list is drawn.
// Runs headless (offscreen, software renderer); prints milliseconds, and
// each figure as a ratio to ps reading the same processes in the same run.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtCore/QElapsedTimer>
#include <QtQuick/QQuickView>
#include <QtWidgets/QApplication>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "menubar/app/MemoryScreen.h"
#include "menubar/app/PanelController.h"
#include "TrayStandIns.h"
#include "menubar/app/TrayApplication.h"
#include "menubar/app/TrayHost.h"
#include "platform/apps/DesktopEntries.h"

using namespace corvane::menubar;
namespace fs = std::filesystem;

namespace {

constexpr int kProcesses = 300;
constexpr int kApplications = 20;
constexpr int kRuns = 20;


// The processes, in a group of their own, all ended on the way out.
class Processes {
 public:
  ~Processes() {
    for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }
  void start(const std::string& program) {
    std::string path = program;
    std::string argument = "3600";
    char* argv[] = {path.data(), argument.data(), nullptr};
    char* envp[] = {nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp) == 0) pids_.push_back(pid);
  }
  std::size_t count() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

struct Timing {
  double shown = 0;   // loading state drawn
  double filled = 0;  // list drawn
};

Timing openOnce(TrayController& tray) {
  PanelController& panel = tray.panel();
  QQuickView& view = tray.host().panelView();
  panel.back();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  Timing timing;
  QElapsedTimer timer;
  auto connection = QObject::connect(&view, &QQuickWindow::frameSwapped, [&] {
    const MemoryScreen* screen = panel.memoryScreen();
    if (screen == nullptr) return;
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (timing.shown == 0) timing.shown = ms;
    if (timing.filled == 0 && screen->section() == MemoryScreen::List) timing.filled = ms;
  });
  timer.start();
  panel.showMemoryScreen();
  while (timing.filled == 0 && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  QObject::disconnect(connection);
  return timing;
}

// The same reading of every process done by the standard tool, as a
// separate program: its whole run.
double psOnce() {
  std::string path = "/bin/ps";
  std::string options = "-e";
  std::string format = "-opid=,ppid=,rss=,args=";
  char* argv[] = {path.data(), options.data(), format.data(), nullptr};
  char* envp[] = {nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  QElapsedTimer timer;
  timer.start();
  pid_t pid = -1;
  if (::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp) == 0) ::waitpid(pid, nullptr, 0);
  posix_spawn_file_actions_destroy(&actions);
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// One collection as the memory screen makes it, without the screen.
double collectOnce(corvane::platform::WorkspaceApplications& workspace, ProcessMemorySource& footprints) {
  QElapsedTimer timer;
  timer.start();
  const auto running = workspace.runningApplications();
  const auto apps = collectHeavyApps(kHeavyAppLimit, running, [&] { return footprints.readAll(); }, ::getpid());
  const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  return apps.empty() ? -ms : ms;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return (values[values.size() / 2] + values[(values.size() - 1) / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  bench::drawOffscreen();
  QApplication application(argc, argv);
  bench::useBenchmarkFont();

  // Fixtures below the build tree: 20 applications with desktop entries,
  // each a copy of sleep in its own folder.
  const fs::path scratch = fs::path(CORVANE_BENCH_SCRATCH_DIR) / ("memory-view-" + std::to_string(::getpid()));
  fs::create_directories(scratch / "applications");
  Processes processes;
  for (int i = 0; i < kApplications; ++i) {
    const fs::path program = scratch / ("opt/app" + std::to_string(i) + "/app" + std::to_string(i));
    fs::create_directories(program.parent_path());
    fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
    std::ofstream(scratch / ("applications/org.example.App" + std::to_string(i) + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=Application " << i
        << "\nExec=" << corvane::platform::quoteExecArgument(program.string()) << "\n";
    processes.start(program.string());
  }
  while (processes.count() < static_cast<std::size_t>(kProcesses)) processes.start("/bin/sleep");
  std::vector<std::string> folders = {(scratch / "applications").string()};
  for (auto& folder : corvane::platform::applicationFolders(std::getenv, std::getenv("HOME") ? std::getenv("HOME") : "/"))
    folders.push_back(folder);

  InMemoryDefaults defaults;
  defaults.setText(defaults_keys::menuScenario, "memory");
  defaults.setFlag(defaults_keys::hasCompletedFirstLaunch, true);
  bench::TrayParts parts(folders);
  int result = 0;
  {
    TrayController tray(parts.dependencies(defaults));
    tray.start();
    tray.host().showPanel();
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();

    const Timing cold = openOnce(tray);
    std::vector<double> shown;
    std::vector<double> filled;
    // The standard tool reading the same processes, in turns with the
    // openings, so that both see the same machine.
    std::vector<double> psBeside;
    for (int i = 0; i < kRuns; ++i) {
      const Timing t = openOnce(tray);
      shown.push_back(t.shown);
      filled.push_back(t.filled);
      psBeside.push_back(psOnce());
    }
    const std::size_t listed = tray.panel().memoryScreen() ? tray.panel().memoryScreen()->rows().size() : 0;
    std::printf("memory view, %zu processes started, %zu applications listed\n", processes.count(), listed);
    std::printf("cold: loading state drawn %.2f ms, list drawn %.2f ms\n", cold.shown, cold.filled);
    std::printf("median of %d: loading state drawn %.2f ms (max %.2f), list drawn %.2f ms (max %.2f)\n", kRuns,
                median(shown), *std::max_element(shown.begin(), shown.end()), median(filled),
                *std::max_element(filled.begin(), filled.end()));
    std::printf("ps -e -o pid,ppid,rss,args in turns: median %.2f ms; ratio loading state %.2f, list drawn %.2f\n",
                median(psBeside), median(shown) / median(psBeside), median(filled) / median(psBeside));
    if (listed == 0) result = 1;
  }

  // The collection alone against the standard tool reading the same
  // processes, taken in turns.
  std::vector<double> collections;
  std::vector<double> ps;
  for (int i = 0; i < kRuns; ++i) {
    collections.push_back(collectOnce(parts.workspace, parts.footprints));
    ps.push_back(psOnce());
  }
  std::printf("collection alone: median %.2f ms; ps -e -o pid,ppid,rss,args: median %.2f ms; ratio %.2f\n",
              median(collections), median(ps), median(collections) / median(ps));
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return result;
}
