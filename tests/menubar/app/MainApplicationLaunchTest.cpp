// The main application started through a real desktop entry and real
// processes: one instance at a time, whatever the panel asks for and
// however quickly it asks again.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "menubar/app/DesktopServices.h"
#include "menubar/app/TrayFixture.h"
#include "menubar/model/DeepLinks.h"

namespace corvane::menubar {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using testing::TrayFixture;

// A main application: a copy of the test program behind its own entry.
class MainAppEntry {
 public:
  MainAppEntry() {
    program_ = scratch_ / "corvane-main";
    fs::copy_file(CORVANE_TEST_APP_BINARY, program_);
    fs::permissions(program_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    program_ = fs::canonical(program_).string();
    entry_ = scratch_ / "com.corvane.zav.desktop";
    std::ofstream(entry_) << "[Desktop Entry]\nType=Application\nName=Corvane\nExec=" << program_ << "\n";
  }
  ~MainAppEntry() {
    for (pid_t pid : running()) ::kill(pid, SIGKILL);
  }
  const std::string& entry() const { return entry_; }

  // The processes of our user running the program.
  std::vector<pid_t> running() const {
    std::vector<pid_t> pids;
    for (const auto& proc : fs::directory_iterator("/proc")) {
      const std::string name = proc.path().filename();
      if (name.empty() || name[0] < '1' || name[0] > '9') continue;
      std::error_code error;
      const fs::path exe = fs::read_symlink(proc.path() / "exe", error);
      if (!error && exe == program_) pids.push_back(std::stoi(name));
    }
    return pids;
  }
  // Waits (with a ceiling) until the count is reached; false when it is not.
  bool reaches(std::size_t count, int ceilingMs = 5000) const {
    return TrayFixture::processUntil([&] { return running().size() >= count; }, ceilingMs);
  }
  void stopAll() {
    for (pid_t pid : running()) ::kill(pid, SIGKILL);
    TrayFixture::processUntil([&] { return running().empty(); }, 5000);
  }

 private:
  ScratchFolder scratch_;
  std::string program_;
  std::string entry_;
};

class FailingOpener final : public UrlOpener {
 public:
  bool open(const std::string&) override { return false; }
};

TEST(MainApplicationLaunch, OpenStartsOnceAndThenOnlyActivates) {
  MainAppEntry app;
  DesktopMainApplication main(app.entry());
  EXPECT_FALSE(main.isRunning());
  EXPECT_TRUE(main.open());
  // Asked again at once, while it may still be starting, and once it runs.
  EXPECT_TRUE(main.open());
  ASSERT_TRUE(app.reaches(1));
  EXPECT_TRUE(main.isRunning());
  EXPECT_TRUE(main.open());
  EXPECT_FALSE(app.reaches(2, 1000));
  EXPECT_EQ(app.running().size(), 1u);
}

// "Scan" with no handler for the link: the background launch and the
// fallback open are one attempt, one process.
TEST(MainApplicationLaunch, DeepLinkWithoutAHandlerStartsOneInstance) {
  MainAppEntry app;
  DesktopMainApplication main(app.entry());
  InMemoryDefaults suite;
  FailingOpener opener;
  openDeepLink(LaunchDestination::smartScan, suite, Date{}, main, opener);
  ASSERT_TRUE(app.reaches(1));
  EXPECT_FALSE(app.reaches(2, 1000));
  // Pressed again while it runs: still one.
  openDeepLink(LaunchDestination::smartScan, suite, Date{}, main, opener);
  openMainApp(main);
  EXPECT_FALSE(app.reaches(2, 1000));
  EXPECT_EQ(app.running().size(), 1u);
}

// One started by someone else counts too; once it has ended, the next
// open starts a new one.
TEST(MainApplicationLaunch, AnyRunningInstanceCountsAndAnEndedOneIsRestarted) {
  MainAppEntry app;
  {
    DesktopMainApplication other(app.entry());
    ASSERT_TRUE(other.open());
    ASSERT_TRUE(app.reaches(1));
  }
  DesktopMainApplication main(app.entry());
  EXPECT_TRUE(main.isRunning());
  launchCorvaneIfNeeded(main);
  EXPECT_TRUE(main.open());
  EXPECT_FALSE(app.reaches(2, 1000));

  app.stopAll();
  EXPECT_FALSE(main.isRunning());
  EXPECT_TRUE(main.open());
  ASSERT_TRUE(app.reaches(1));
  EXPECT_EQ(app.running().size(), 1u);
}

TEST(MainApplicationLaunch, MissingEntryStartsNothing) {
  DesktopMainApplication main("/nonexistent/com.corvane.zav.desktop");
  EXPECT_FALSE(main.isRunning());
  EXPECT_FALSE(main.open());
  EXPECT_FALSE(main.launchInBackground());
}

}  // namespace
}  // namespace corvane::menubar
