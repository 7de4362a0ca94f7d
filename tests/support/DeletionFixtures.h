// Fixtures for the deletion tests: scratch folders (see Scratch.h),
// injectable stand-ins for the platform, fake application bundles running
// real processes, and runs as the unprivileged test user or in a private
// mount namespace.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/Clock.h"
#include "platform/fs/FileFlags.h"
#include "platform/user/HomeFolders.h"
#include "platform/runtime/ProcessLog.h"
#include "platform/trash/TrashLocations.h"
#include "support/FakeHomeFolders.h"
#include "support/Scratch.h"
#include "support/TestFiles.h"

namespace corvane::testing {

namespace fs = std::filesystem;

inline std::vector<std::string> listNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

inline std::int64_t allocatedBytes(const std::string& path) {
  struct stat status{};
  if (::lstat(path.c_str(), &status) != 0) return 0;
  return static_cast<std::int64_t>(status.st_blocks) * 512;
}

// Makes `levels` nested folders below the existing folder `root` ("d0",
// "d1", ...), each holding one small file ("f0", "f1", ...), through
// descriptors, so the tree may be far deeper than a path can be long. Gives
// the files' allocated bytes, or -1 when something could not be made. What
// it makes belongs to `owner` and `group` when they are given.
inline std::int64_t makeDeepTree(const std::string& root, int levels, uid_t owner = static_cast<uid_t>(-1),
                                 gid_t group = static_cast<gid_t>(-1)) {
  int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::int64_t bytes = 0;
  for (int level = 0; level < levels && folder >= 0; ++level) {
    const std::string name = "d" + std::to_string(level);
    const int file = ::openat(folder, ("f" + std::to_string(level)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    struct stat status {};
    const bool made = file >= 0 && ::write(file, "x", 1) == 1 && ::fstat(file, &status) == 0 &&
                      ::fchown(file, owner, group) == 0 && ::mkdirat(folder, name.c_str(), 0755) == 0 &&
                      ::fchownat(folder, name.c_str(), owner, group, AT_SYMLINK_NOFOLLOW) == 0;
    if (file >= 0) ::close(file);
    const int next = made ? ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    ::close(folder);
    folder = next;
    bytes += static_cast<std::int64_t>(status.st_blocks) * 512;
  }
  if (folder < 0) return -1;
  ::close(folder);
  return bytes;
}

inline std::string xmlInfoPlist(const std::string& identifierValue) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>" +
         identifierValue + "</dict></plist>\n";
}

// Makes "<folder>/<name>" a bundle with the identifier and a copy of the
// fake application as its executable; gives the executable's path.
inline std::string makeBundle(const std::string& bundle, const std::string& identifier) {
  writeFile(bundle + "/Contents/Info.plist", xmlInfoPlist("<string>" + identifier + "</string>"));
  const std::string executable = bundle + "/Contents/MacOS/" + fs::path(bundle).stem().string();
  fs::create_directories(fs::path(executable).parent_path());
  fs::copy_file(CORVANE_TEST_APP_BINARY, executable, fs::copy_options::overwrite_existing);
  ::chmod(executable.c_str(), 0755);
  return executable;
}

// A running fake application; killed and reaped at the end.
class FakeApp {
 public:
  // `launcher`: a program and its arguments that start the application
  // (as another user, say) by replacing themselves with it.
  explicit FakeApp(const std::string& executable, bool ignoreTerm = false,
                   const std::vector<std::string>& launcher = {}) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> argv;
    for (const auto& part : launcher) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(const_cast<char*>(executable.c_str()));
    const std::string flag = "--ignore-term";
    if (ignoreTerm) argv.push_back(const_cast<char*>(flag.c_str()));
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv.front(), &actions, nullptr, argv.data(), environ) != 0) std::abort();
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    char buffer[8] = {};
    [[maybe_unused]] auto got = ::read(fds[0], buffer, 6);  // "ready\n": handlers are in place
    ::close(fds[0]);
  }
  ~FakeApp() {
    ::kill(pid_, SIGKILL);
    reap();
  }
  pid_t pid() const { return pid_; }
  // True when the process has ended (it is reaped then).
  bool ended() {
    if (reaped_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
    return reaped_;
  }
  // Waits a while for the end: a process killed a moment ago may still be
  // on its way out.
  bool endsWithin(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ended() && std::chrono::steady_clock::now() < until) ::usleep(1000);
    return ended();
  }
  void reap() {
    if (reaped_) return;
    ::waitpid(pid_, nullptr, 0);
    reaped_ = true;
  }

 private:
  pid_t pid_ = 0;
  bool reaped_ = false;
};

// Records pauses instead of waiting.
class RecordingSleeper final : public platform::Sleeper {
 public:
  void sleepFor(std::chrono::nanoseconds duration) override {
    std::lock_guard lock(mutex_);
    pauses_.push_back(duration);
    if (onSleep) onSleep(pauses_.size());
  }
  std::vector<std::chrono::nanoseconds> pauses() const {
    std::lock_guard lock(mutex_);
    return pauses_;
  }
  std::function<void(size_t)> onSleep;

 private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::nanoseconds> pauses_;
};

class FakeTrashLocations final : public platform::TrashLocations {
 public:
  std::string trash;
  std::vector<std::string> mountPoints;
  std::string homeTrash() const override { return trash; }
  platform::TrashFolders folders() const override {
    platform::TrashFolders result;
    result.homeTrashes = {trash};
    result.mountPoints.insert(mountPoints.begin(), mountPoints.end());
    return result;
  }
};

// Flags by path, on top of the real ones.
class MapFileFlagReader final : public platform::FileFlagReader {
 public:
  std::map<std::string, std::uint32_t> flagsByPath;
  std::uint32_t flags(const platform::EntryStatus& status, std::string_view path) const override {
    std::uint32_t result = platform::statxFileFlagReader().flags(status, path);
    if (auto it = flagsByPath.find(std::string(path)); it != flagsByPath.end()) result |= it->second;
    return result;
  }
};

// Captures process-log lines for the life of the object.
class ProcessLogCapture {
 public:
  ProcessLogCapture() {
    previous_ = platform::setProcessLogWriter([this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~ProcessLogCapture() { platform::setProcessLogWriter(std::move(previous_)); }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  platform::ProcessLogWriter previous_;
};

inline bool runningAsRoot() { return ::geteuid() == 0; }

inline std::optional<std::pair<uid_t, gid_t>> testUser() {
  const passwd* entry = ::getpwnam(CORVANE_TEST_USER);
  if (entry == nullptr) return std::nullopt;
  return std::make_pair(entry->pw_uid, entry->pw_gid);
}

// Runs the body in a child process as the unprivileged test user; gives its
// result (0 = passed), or -1 when the child could not drop its rights.
inline int runAsUnprivilegedUser(const std::function<int()>& body) {
  const auto user = testUser();
  if (!user) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(user->second, user->second, user->second) != 0 ||
        ::setresuid(user->first, user->first, user->first) != 0)
      ::_exit(125);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 126;
}

// Runs the body in a child process with a private mount namespace; gives its
// result, or -1 when the namespace cannot be made here.
inline int runInPrivateMountNamespace(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      ::_exit(124);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return 126;
  return WEXITSTATUS(status) == 124 ? -1 : WEXITSTATUS(status);
}

#define CORVANE_SKIP_UNLESS_TEST_USER()                                                      \
  do {                                                                                       \
    if (!::corvane::testing::runningAsRoot() || !::corvane::testing::testUser())             \
      GTEST_SKIP() << "needs root and the test user " CORVANE_TEST_USER " (scripts/test)";   \
  } while (false)

}  // namespace corvane::testing
