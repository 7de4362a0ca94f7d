/*
 * Builds application records from /proc and acts on them through pidfds. Listing all applications
 * and looking up one process id both go through readApplication, which checks the owner, derives
 * the bundle from the executable link, pins the process and then reads the bundle's property list.
 * The search by bundle identifier filters the full list. Signals and the check for an ended
 * process use only the pidfd kept in the record, so they still concern the process that was read,
 * however old the record is.
 */
#include "platform/apps/RunningApplications.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include "platform/process/Pidfd.h"
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/walk/DirectoryStream.h"
#include "platform/formats/PropertyList.h"
#include "platform/data/Unicode.h"

namespace corvane::platform {

namespace {

std::optional<std::string> readLinkAt(int folderFd, const char* name) {
  std::string target(4096, '\0');
  const ssize_t length = ::readlinkat(folderFd, name, target.data(), target.size());
  // A result that fills the whole buffer may have been cut short, so it counts as a failure.
  if (length <= 0 || static_cast<size_t>(length) >= target.size()) return std::nullopt;
  target.resize(static_cast<size_t>(length));
  return target;
}

// Field 22 of /proc/<pid>/stat: start time in clock ticks since boot.
std::optional<std::string> startTime(int procFd) {
  UniqueFd fd(::openat(procFd, "stat", O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  char buffer[1024];
  const ssize_t got = ::read(fd.get(), buffer, sizeof buffer - 1);
  if (got <= 0) return std::nullopt;
  const std::string text(buffer, static_cast<size_t>(got));
  const size_t close = text.rfind(')');  // the name may hold spaces and ')'
  if (close == std::string::npos) return std::nullopt;
  // Skipping ") " makes field 3 the first word. In "7 (a) b) S 1 ..." the last ')' is the one
  // after b, so S is read at index 3 and the start time is the twentieth word.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  for (int index = 3; index <= 22 && fields >> field; ++index)
    if (index == 22) return field;
  return std::nullopt;
}

// Copies of a record share one descriptor, and the deleter closes it when the last copy goes.
std::shared_ptr<const int> pidfdFor(pid_t pid) {
  const int fd = openPidfd(pid);
  if (fd < 0) return nullptr;
  return std::shared_ptr<const int>(new int(fd), [](const int* held) {
    ::close(*held);
    delete held;
  });
}

bool signal(const RunningApplication& app, int number) {
  // Without a pidfd nothing is sent; the bare process id is no fallback, as it may name another
  // process by now.
  if (!app.pidfd) return false;
  return signalPidfd(*app.pidfd, number) == 0;
}

}  // namespace

ActivationPolicy activationPolicyOf(const PropertyList& info) {
  // Checked first, so background-only wins when both keys are true. A missing key counts as false.
  if (info.boolean("LSBackgroundOnly").value_or(false)) return ActivationPolicy::prohibited;
  if (info.boolean("LSUIElement").value_or(false)) return ActivationPolicy::accessory;
  return ActivationPolicy::regular;
}

std::optional<std::string> bundlePathOfExecutable(const std::string& executable) {
  static constexpr std::string_view kMarker = "/Contents/MacOS/";
  // The last marker counts, so a bundle nested in another gives the inner one:
  // "/A.app/Contents/MacOS/B.app/Contents/MacOS/b" yields "/A.app/Contents/MacOS/B.app".
  const size_t at = executable.rfind(kMarker);
  if (at == std::string::npos || at == 0) return std::nullopt;
  const std::string name = executable.substr(at + kMarker.size());
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  std::string bundle = executable.substr(0, at);
  const size_t slash = bundle.rfind('/');
  const std::string folder = bundle.substr(slash == std::string::npos ? 0 : slash + 1);
  // A folder named just ".app" is refused: at least one character must come before the extension.
  if (folder.size() <= 4 || !lowercased(folder).ends_with(".app")) return std::nullopt;
  return bundle;
}

namespace {

// The application the process of that /proc entry runs, if it is ours and
// runs from a bundle.
std::optional<RunningApplication> readApplication(int procFd, const std::string& name, uid_t self) {
  if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  // The held folder stays tied to this process: once it is gone, reads through the descriptor
  // fail, even if the id is in use again.
  UniqueFd pidDir(::openat(procFd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!pidDir) return std::nullopt;
  struct stat owner{};
  if (::fstat(pidDir.get(), &owner) != 0 || owner.st_uid != self) return std::nullopt;
  // Must be read before the pidfd is opened, because the later comparison needs a value from
  // before the pinning.
  const auto startedBefore = startTime(pidDir.get());
  const auto executable = readLinkAt(pidDir.get(), "exe");  // unreadable for zombies
  if (!startedBefore || !executable) return std::nullopt;
  auto bundle = bundlePathOfExecutable(*executable);
  if (!bundle) return std::nullopt;
  RunningApplication app;
  app.pid = static_cast<pid_t>(std::stol(name));
  app.pidfd = pidfdFor(app.pid);
  // Still the same process once pinned: the id was not recycled meanwhile.
  if (!app.pidfd || startTime(pidDir.get()) != startedBefore) return std::nullopt;
  // A bundle without a readable property list is still reported, with the regular policy and no
  // identifier, so a search by identifier cannot match it.
  if (auto info = PropertyList::readFile(*bundle + "/Contents/Info.plist")) {
    if (auto identifier = info->string("CFBundleIdentifier"); identifier && !identifier->empty())
      app.bundleIdentifier = std::move(identifier);
    app.activationPolicy = activationPolicyOf(*info);
  }
  app.bundlePath = std::move(bundle);
  return app;
}

}  // namespace

std::vector<RunningApplication> ProcRunningApplications::all() {
  std::vector<RunningApplication> apps;
  UniqueFd procFd(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!procFd) return apps;
  // The stream gets a descriptor of its own, which leaves procFd usable for opening each entry.
  DirectoryStream proc(UniqueFd(::dup(procFd.get())));
  const uid_t self = ::geteuid();
  while (auto entry = proc.next())
    if (auto app = readApplication(procFd.get(), entry->name, self)) apps.push_back(std::move(*app));
  return apps;
}

std::optional<RunningApplication> ProcRunningApplications::withProcessIdentifier(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  UniqueFd procFd(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!procFd) return std::nullopt;
  return readApplication(procFd.get(), std::to_string(pid), ::geteuid());
}

std::vector<RunningApplication> ProcRunningApplications::withBundleIdentifier(
    const std::string& identifier) {
  std::vector<RunningApplication> matching;
  for (auto& app : all())
    if (app.bundleIdentifier && *app.bundleIdentifier == identifier) matching.push_back(std::move(app));
  return matching;
}

bool ProcRunningApplications::terminate(const RunningApplication& app) { return signal(app, SIGTERM); }

bool ProcRunningApplications::forceTerminate(const RunningApplication& app) {
  return signal(app, SIGKILL);
}

bool hasTerminated(const RunningApplication& app) {
  if (!app.pidfd) return false;
  // A pidfd becomes readable when its process exits.
  pollfd watch{*app.pidfd, POLLIN, 0};
  // The zero timeout makes this a look, not a wait; an interrupted call is repeated.
  int ready = 0;
  do ready = ::poll(&watch, 1, 0);
  while (ready < 0 && errno == EINTR);
  return ready > 0 && (watch.revents & (POLLIN | POLLHUP)) != 0;
}

RunningApplications& systemRunningApplications() {
  static ProcRunningApplications apps;
  return apps;
}

}  // namespace corvane::platform
