/*
 * Starts a program with posix_spawn and hands its pid to a detached thread that waits for it, so
 * the caller gets its answer once the program has started, not when it ends. The spawn settings
 * live in a guard object that releases them on every return path.
 */
#include "platform/process/DetachedLauncher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace corvane::platform {

namespace {

void reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  bool ready = false;

  SpawnSetup() {
    if (posix_spawn_file_actions_init(&actions) != 0) return;
    if (posix_spawnattr_init(&attributes) != 0) {
      // The destructor does nothing while ready is false, so the half that was initialised has to
      // be released here.
      posix_spawn_file_actions_destroy(&actions);
      return;
    }
    ready = true;
  }
  ~SpawnSetup() {
    if (!ready) return;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

bool SpawnDetachedLauncher::launch(const std::string& programPath, const std::vector<std::string>& arguments) {
  if (programPath.empty() || programPath.front() != '/') return false;
  SpawnSetup setup;
  if (!setup.ready) return false;

  // A blocked or ignored signal would stay so across exec; the child therefore starts with an
  // empty mask and default actions.
  sigset_t noSignals, defaultSignals;
  sigemptyset(&noSignals);
  sigfillset(&defaultSignals);
  if (posix_spawnattr_setsigmask(&setup.attributes, &noSignals) != 0 ||
      posix_spawnattr_setsigdefault(&setup.attributes, &defaultSignals) != 0 ||
      posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0 ||
      posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
      posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1) != 0) {
    return false;
  }

  std::vector<char*> argv;
  // Two extra places hold the program path and the closing null: three arguments make five
  // entries. The pointers borrow the callers' strings, which outlive the spawn call.
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(programPath.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  if (posix_spawn(&pid, programPath.c_str(), &setup.actions, &setup.attributes, argv.data(), environ) != 0) {
    return false;
  }
  try {
    // The thread gets its own copy of the pid and touches nothing else of this call, so it can
    // outlast it.
    std::thread(reap, pid).detach();
  } catch (const std::system_error&) {
    reap(pid);  // no thread to spare: wait here rather than leave a zombie
  }
  return true;
}

DetachedLauncher& systemDetachedLauncher() {
  static SpawnDetachedLauncher launcher;
  return launcher;
}

}  // namespace corvane::platform
