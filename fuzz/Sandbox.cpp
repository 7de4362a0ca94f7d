#include "Sandbox.h"

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::fuzzing {

namespace {

namespace fs = std::filesystem;

// The memory file system mounted here (in the private mount namespace only)
// becomes the new root.
constexpr const char* kNewRoot = "/tmp";

struct Binding {
  std::string path;  // absolute, resolved
  bool writable;
  int fd = -1;       // O_PATH
};

std::optional<std::string> resolved(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

// What libFuzzer will open after initialisation: corpus folders and input
// files (positional arguments), the dictionary, the artifact folder.
std::vector<Binding> bindingsFrom(int argc, char** argv) {
  std::vector<Binding> bindings;
  auto add = [&](const std::string& path, bool writable) {
    if (auto real = resolved(path); real && *real != "/") bindings.push_back({*real, writable});
  };
  bool artifacts = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!argument.starts_with("-")) {
      add(std::string(argument), true);
    } else if (argument.starts_with("-dict=")) {
      add(std::string(argument.substr(6)), false);
    } else if (argument.starts_with("-artifact_prefix=")) {
      const std::string prefix(argument.substr(17));
      add(prefix.ends_with("/") ? prefix : fs::path(prefix).parent_path().string(), true);
      artifacts = true;
    } else if (argument.starts_with("-exact_artifact_path=")) {
      add(fs::path(std::string(argument.substr(21))).parent_path().string(), true);
      artifacts = true;
    }
  }
  // Without an artifact folder crashes are written to the working folder.
  if (!artifacts) add(fs::current_path().string(), true);
  return bindings;
}

bool makeFolders(const std::string& path) {
  std::error_code error;
  fs::create_directories(path, error);
  return !error;
}

bool bind(const Binding& binding) {
  const std::string target = std::string(kNewRoot) + binding.path;
  struct stat status{};
  if (::fstat(binding.fd, &status) != 0) return false;
  if (S_ISDIR(status.st_mode)) {
    if (!makeFolders(target)) return false;
  } else {
    if (!makeFolders(fs::path(target).parent_path().string())) return false;
    const int made = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (made < 0) return false;
    ::close(made);
  }
  const std::string source = "/proc/self/fd/" + std::to_string(binding.fd);
  if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) return false;
  if (!binding.writable &&
      ::mount(nullptr, target.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
    return false;
  return true;
}

// Passes a termination request on to the process that does the work.
pid_t g_worker = -1;
void forward(int signal) {
  if (g_worker > 0) ::kill(g_worker, signal);
}

// Waits for the worker and ends this process the same way it ended.
[[noreturn]] void waitAndFollow(pid_t worker) {
  g_worker = worker;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGXCPU}) ::signal(signal, forward);
  int status = 0;
  while (::waitpid(worker, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    ::signal(WTERMSIG(status), SIG_DFL);
    ::raise(WTERMSIG(status));
    ::_exit(128 + WTERMSIG(status));
  }
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

bool writeFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

bool unshareNamespaces() {
  if (::unshare(CLONE_NEWNS | CLONE_NEWPID) == 0) return true;
  // Without privileges: a user namespace in which we are root.
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID) != 0) return false;
  writeFile("/proc/self/setgroups", "deny");
  return writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") &&
         writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n");
}

}  // namespace

bool startsJobsOnly(int argc, char** argv) {
  // libFuzzer reads its flags as "-name=value"; the last one given counts.
  long jobs = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with("-jobs=")) jobs = std::strtol(argv[i] + 6, nullptr, 10);
  }
  return jobs > 0;
}

bool enterSandbox(int* argc, char*** argv, const std::function<void()>& populate) {
  if (const char* setting = std::getenv("CORVANE_FUZZ_SANDBOX"); setting && std::strcmp(setting, "off") == 0)
    return false;
  if (startsJobsOnly(*argc, *argv)) return false;
  auto bindings = bindingsFrom(*argc, *argv);
  // The symbolizer cannot be started inside, where there is no /usr: start
  // it now, so that reports from inside name functions and lines.
  char where[256];
  __sanitizer_symbolize_pc(reinterpret_cast<void*>(&enterSandbox), "%p %F %L", where, sizeof where);
  const std::string workingFolder = fs::current_path().string();
  if (!unshareNamespaces()) return false;

  // This process stays outside and follows the first one inside.
  const pid_t inside = ::fork();
  if (inside < 0) {
    std::perror("fuzz sandbox: fork");
    std::_Exit(1);
  }
  if (inside > 0) waitAndFollow(inside);

  // Process 1 of the new namespace: build the root, then let a second
  // process fuzz (process 1 would ignore signals it has no handler for).
  auto fail = [](const char* step) {
    std::fprintf(stderr, "fuzz sandbox: %s: %s\n", step, std::strerror(errno));
    std::_Exit(1);
  };
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("private mounts");
  // Opened in this namespace (a bind takes its source from here), before
  // the new root covers any of them.
  for (auto& binding : bindings) {
    binding.fd = ::open(binding.path.c_str(), O_PATH | O_CLOEXEC);
    if (binding.fd < 0) fail(("opening " + binding.path).c_str());
  }
  if (::mount("tmpfs", kNewRoot, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755,size=512m") != 0) fail("root");
  for (const auto& binding : bindings)
    if (!bind(binding)) fail(("binding " + binding.path).c_str());
  // The one device the helper may meet: reads as empty.
  const std::string null = std::string(kNewRoot) + "/dev/null";
  if (!makeFolders(std::string(kNewRoot) + "/dev") || ::close(::open(null.c_str(), O_CREAT | O_WRONLY, 0666)) != 0 ||
      ::mount("/dev/null", null.c_str(), nullptr, MS_BIND, nullptr) != 0)
    fail("/dev/null");
  // The sanitizers read /proc/self; a process file system of the new
  // namespace shows only its own processes, and (where the kernel can) none
  // of the system-wide files.
  const std::string proc = std::string(kNewRoot) + "/proc";
  if (!makeFolders(proc)) fail("/proc");
  if (::mount("proc", proc.c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, "subset=pid") != 0 &&
      ::mount("proc", proc.c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
    fail("/proc");
  if (::chdir(kNewRoot) != 0 || ::chroot(".") != 0) fail("chroot");
  const bool keepsWorkingFolder = fs::exists(workingFolder);
  if (::chdir(keepsWorkingFolder ? workingFolder.c_str() : "/") != 0) fail("working folder");
  if (const int empty = ::open("/dev/null", O_RDONLY | O_CLOEXEC); empty >= 0) {
    ::dup2(empty, STDIN_FILENO);
    ::close(empty);
  }
  for (auto& binding : bindings) ::close(binding.fd);
  populate();

  const pid_t worker = ::fork();
  if (worker < 0) fail("fork");
  if (worker > 0) waitAndFollow(worker);
  return true;
}

std::string scratchFolder(int* argc, char*** argv) {
  if (enterSandbox(argc, argv, [] { fs::create_directories("/scratch"); })) return "/scratch";
  static std::string folder = (fs::current_path() / "fuzz-scratch-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    std::perror("fuzz scratch folder");
    std::_Exit(1);
  }
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  });
  return folder;
}

}  // namespace corvane::fuzzing
