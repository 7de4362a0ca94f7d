// The real helper started headless: it keeps running without a tray, and a
// second start with the setup link hands the link over and exits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "menubar/app/LinkChannel.h"
#include "support/TestFiles.h"

// Drives the built helper purely from outside: the fixture spawns it with a made-up environment,
// and the test judges it by the channel path on disk, its redirected stderr and its exit status.
// start() and exitStatus() share children_: the first adds a pid, the second removes it once the
// child is reaped, and the destructor kills what is left. The order matters, because the second
// start may only happen once the channel of the first exists.
extern char** environ;

namespace corvane::menubar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TrayProcessTest : public ::testing::Test {
 protected:
  TrayProcessTest() {
    // create_directories applies the umask, so the mode is set explicitly afterwards: a runtime
    // folder is expected to be accessible to its owner alone.
    fs::create_directories(root_ + "/runtime");
    ::chmod((root_ + "/runtime").c_str(), 0700);
    fs::create_directories(root_ + "/home");
  }
  ~TrayProcessTest() override {
    // Pids still listed have not been reaped, so the number cannot have passed to another process.
    // SIGKILL cannot be caught, which is why the wait needs no limit.
    for (pid_t pid : children_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  // Starts the helper with a private home and runtime folder; stderr goes
  // to the named file.
  pid_t start(const std::vector<std::string>& arguments, const std::string& errFile) {
    // This is the child's whole environment, not an addition to ours, so a display or session bus
    // of the desktop does not leak in.
    std::vector<std::string> env = {
        "QT_QPA_PLATFORM=offscreen", "QT_QUICK_BACKEND=software", "CORVANE_LOG_STDERR=1",
        "HOME=" + root_ + "/home", "XDG_RUNTIME_DIR=" + root_ + "/runtime",
        "CORVANE_GROUP_CONTAINER=" + root_ + "/group", "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    std::vector<char*> envp;
    // The pointers lead into the strings of env, which must stay unchanged until the spawn. Both
    // arrays end in a null pointer, as exec requires.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {CORVANE_HELPER_BINARY};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    children_.push_back(pid);
    return pid;
  }

  static std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  template <typename Condition>
  static bool waitFor(Condition condition, std::chrono::milliseconds limit = 30s) {
    // The condition is tested before the clock, so even a zero limit gets one try.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // Exit status once the child ends, or -1 when it still runs after the limit.
  int exitStatus(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    // With WNOHANG the call returns 0 while the child runs; the call that returns the pid also
    // reaps it and fills in status.
    const bool ended = waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit);
    if (!ended) return -1;
    // Once reaped, the pid may be reused, so the destructor must no longer signal it.
    std::erase(children_, pid);
    // A death by signal becomes 128 plus its number, so SIGTERM (15) gives 143 and cannot be
    // confused with the -1 for still running.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Must stay declared before root_, which is initialised from it.
  corvane::testing::ScratchDir scratch_;
  std::string root_ = scratch_.path();
  std::vector<pid_t> children_;
};

TEST_F(TrayProcessTest, RunsHeadlessAndHandsLinksToTheRunningInstance) {
  const std::string firstErr = root_ + "/first.err";
  const pid_t first = start({}, firstErr);
  // Built from the same two folders that start() hands to the child, so both sides arrive at the
  // same path.
  const std::string channel = LinkChannel::pathIn(root_ + "/runtime", root_ + "/group");
  ASSERT_TRUE(waitFor([&] { return fs::exists(channel); })) << read(firstErr);
  // The log is read once without waiting, so the message has to be written before the channel
  // appears.
  EXPECT_NE(read(firstErr).find("no status item could be shown"), std::string::npos) << read(firstErr);
  EXPECT_EQ(exitStatus(first, 500ms), -1);  // no tray, still running

  const pid_t second = start({"corvanehelper://setup"}, root_ + "/second.err");
  EXPECT_EQ(exitStatus(second, 10s), 0);
  EXPECT_NE(read(root_ + "/second.err").find("links handed to it"), std::string::npos);
  EXPECT_EQ(exitStatus(first, 200ms), -1);

  ::kill(first, SIGTERM);
  // A normal exit and a death by the signal both pass; only a helper still running after ten
  // seconds fails.
  EXPECT_NE(exitStatus(first, 10s), -1);
}

}  // namespace
}  // namespace corvane::menubar
