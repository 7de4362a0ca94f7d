#include "platform/apps/WorkspaceApplications.h"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>
#include <vector>

#include "platform/apps/DesktopEntries.h"
#include "platform/walk/DirectoryStream.h"
#include "platform/process/Pidfd.h"
#include "platform/formats/PropertyList.h"
#include "platform/fs/UniqueFd.h"

namespace corvane::platform {

namespace {

// /proc/<pid>/environ may be large; the variables we look for are set by
// the launcher and sit among the first ones.
constexpr std::size_t kEnvironmentLimit = 256 * 1024;
constexpr std::size_t kSmallFileLimit = 64 * 1024;

// Reads a file below a process's folder: at most `limit` bytes. A file the
// process itself controls (below its root) must be a plain file. The
// kernel's own files here (stat, environ) need no such look, and they fill
// every read as far as they go: a short read is their end.
enum class FileKind { kernel, plain };

std::optional<std::string> readAt(int folderFd, const char* name, std::size_t limit,
                                  FileKind kind = FileKind::plain) {
  UniqueFd fd(::openat(folderFd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return std::nullopt;
  struct stat status {};
  // Kernel files report size 0; anything else must be a plain file.
  if (kind == FileKind::plain && (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)))
    return std::nullopt;
  // Large steps into one buffer per thread, kept between calls: an
  // environment comes in one read.
  thread_local std::vector<char> buffer(16384);
  std::size_t used = 0;
  while (used < limit) {
    if (used == buffer.size()) buffer.resize(std::min(limit, buffer.size() * 2));
    const ssize_t n = ::read(fd.get(), buffer.data() + used, std::min(buffer.size(), limit) - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
    if (kind == FileKind::kernel && used < std::min(buffer.size(), limit)) break;
  }
  return std::string(buffer.data(), used);
}

// Links are read for every process at every scan: into a buffer kept per
// thread, and only the link itself is copied out.
std::optional<std::string_view> peekLinkAt(int folderFd, const char* name) {
  thread_local std::array<char, 4096> target;
  const ssize_t length = ::readlinkat(folderFd, name, target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
  return std::string_view(target.data(), static_cast<std::size_t>(length));
}

std::optional<std::string> readLinkAt(int folderFd, const char* name) {
  const auto target = peekLinkAt(folderFd, name);
  if (!target) return std::nullopt;
  return std::string(*target);
}

std::optional<pid_t> parsePid(std::string_view text) {
  pid_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

struct StatFacts {
  pid_t parent = 0;
  std::string startTime;
};

// Fields 4 (parent) and 22 (start time) of /proc/<pid>/stat; the name
// before them may hold spaces and ')'.
std::optional<StatFacts> readStat(int pidFd) {
  const auto text = readAt(pidFd, "stat", kSmallFileLimit, FileKind::kernel);
  if (!text) return std::nullopt;
  const size_t close = text->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*text).substr(close + 1);
  StatFacts facts;
  for (int field = 3; field <= 22; ++field) {
    const size_t start = rest.find_first_not_of(" \n");
    if (start == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(start);
    const size_t end = std::min(rest.find_first_of(" \n"), rest.size());
    const std::string_view value = rest.substr(0, end);
    if (field == 4) facts.parent = parsePid(value).value_or(0);
    if (field == 22) facts.startTime = std::string(value);
    rest.remove_prefix(end);
  }
  return facts;
}

struct Launch {
  std::optional<std::string> desktopFile;
  std::optional<pid_t> desktopFilePid;
};

Launch readLaunch(int pidFd) {
  Launch launch;
  const auto environment = readAt(pidFd, "environ", kEnvironmentLimit, FileKind::kernel);
  if (!environment) return launch;
  std::string_view rest = *environment;
  while (!rest.empty()) {
    const size_t end = std::min(rest.find('\0'), rest.size());
    const std::string_view variable = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    static constexpr std::string_view kFile = "GIO_LAUNCHED_DESKTOP_FILE=";
    static constexpr std::string_view kPid = "GIO_LAUNCHED_DESKTOP_FILE_PID=";
    if (variable.starts_with(kFile))
      launch.desktopFile = std::string(variable.substr(kFile.size()));
    else if (variable.starts_with(kPid))
      launch.desktopFilePid = parsePid(variable.substr(kPid.size()));
  }
  return launch;
}

// The application id of a Flatpak instance: its root holds .flatpak-info.
std::optional<std::string> readFlatpakApplication(int pidFd) {
  const auto text = readAt(pidFd, "root/.flatpak-info", kSmallFileLimit);
  if (!text) return std::nullopt;
  GKeyFile* file = g_key_file_new();
  std::optional<std::string> name;
  if (g_key_file_load_from_data(file, text->data(), text->size(), G_KEY_FILE_NONE, nullptr)) {
    if (gchar* value = g_key_file_get_string(file, "Application", "name", nullptr)) {
      if (*value != '\0') name = value;
      g_free(value);
    }
  }
  g_key_file_unref(file);
  return name;
}

struct Process {
  pid_t pid = 0;
  pid_t parent = 0;
  std::string startTime;
  std::string executable;
  std::optional<std::string> bundle;  // the bundle the executable runs from
  UniqueFd folder;  // /proc/<pid>, held so the start time can be checked again
};

// What a process is an instance of.
struct Identity {
  std::string key;  // same key = same application
  const DesktopEntry* entry = nullptr;
  std::optional<std::string> bundlePath;  // bundles only
};

std::string_view baseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

struct BundleFacts {
  std::optional<std::string> name;
  std::optional<std::string> identifier;
  ActivationPolicy policy = ActivationPolicy::regular;
};

BundleFacts readBundle(const std::string& bundle) {
  BundleFacts facts;
  const auto info = PropertyList::readFile(bundle + "/Contents/Info.plist");
  if (!info) return facts;
  for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
    if (auto name = info->string(key); name && !name->empty()) {
      facts.name = std::move(name);
      break;
    }
  }
  if (auto identifier = info->string("CFBundleIdentifier"); identifier && !identifier->empty())
    facts.identifier = std::move(identifier);
  facts.policy = activationPolicyOf(*info);
  return facts;
}

}  // namespace

std::vector<pid_t> topProcesses(const std::vector<std::pair<pid_t, pid_t>>& processAndParent,
                                const std::function<std::optional<std::string>(pid_t)>& applicationKey) {
  std::vector<pid_t> tops;
  for (const auto& [pid, parent] : processAndParent) {
    const auto key = applicationKey(pid);
    if (!key) continue;
    if (parent > 0 && parent != pid && applicationKey(parent) == key) continue;
    tops.push_back(pid);
  }
  return tops;
}

std::string installLocation(const std::string& executable) {
  const size_t slash = executable.rfind('/');
  if (slash == std::string::npos || slash == 0) return executable;
  const std::string folder = executable.substr(0, slash);
  const std::string_view name = baseName(folder);
  static constexpr std::array<std::string_view, 8> kShared = {"bin",   "sbin",  "games", "libexec",
                                                              "lib",   "lib32", "lib64", "usr"};
  const bool shared = std::find(kShared.begin(), kShared.end(), name) != kShared.end() ||
                      name.find("-linux-") != std::string_view::npos;
  return shared ? executable : folder;
}

DesktopWorkspaceApplications::DesktopWorkspaceApplications(std::string language,
                                                           std::vector<std::string> applicationFolders)
    : language_(std::move(language)), folders_(std::move(applicationFolders)) {}

std::vector<WorkspaceApplication> DesktopWorkspaceApplications::runningApplications() {
  std::vector<WorkspaceApplication> apps;
  UniqueFd procFd(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!procFd) return apps;
  const uid_t self = ::geteuid();

  const DesktopEntryIndex index = DesktopEntryIndex::load(folders_, language_, resolveProgramPath);
  // A Flatpak instance is known by the index's entry of its application id
  // alone: without entries, its .flatpak-info cannot name anything.
  const bool readFlatpaks = index.size() > 0;

  std::map<pid_t, Process> processes;
  std::map<pid_t, Launch> launches;
  std::map<pid_t, std::string> flatpaks;
  DirectoryStream listing(UniqueFd(::dup(procFd.get())));
  while (auto entry = listing.next()) {
    const auto pid = parsePid(entry->name);
    if (!pid) continue;
    // Most entries are kernel threads, zombies or other users' processes,
    // whose program cannot be read: one look at the link passes them over
    // before anything is opened. The rest is read again below through the
    // folder, which holds that very process to the end of the scan.
    std::array<char, 32> exeLink{};
    std::snprintf(exeLink.data(), exeLink.size(), "%d/exe", static_cast<int>(*pid));
    if (!peekLinkAt(procFd.get(), exeLink.data())) continue;
    Process process;
    process.pid = *pid;
    process.folder = UniqueFd(::openat(procFd.get(), entry->name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!process.folder) continue;
    struct stat owner {};
    if (::fstat(process.folder.get(), &owner) != 0 || owner.st_uid != self) continue;
    auto executable = readLinkAt(process.folder.get(), "exe");  // unreadable for zombies
    if (!executable) continue;
    process.executable = std::move(*executable);
    // What runs from a bundle is that bundle's, however it was launched:
    // neither its environment nor a Flatpak's note can tell more.
    process.bundle = bundlePathOfExecutable(process.executable);
    if (!process.bundle) {
      launches.emplace(process.pid, readLaunch(process.folder.get()));
      if (readFlatpaks) {
        if (auto flatpak = readFlatpakApplication(process.folder.get()))
          flatpaks.emplace(process.pid, std::move(*flatpak));
      }
    }
    processes.emplace(process.pid, std::move(process));
  }

  // Entries named by a launcher's variable that are not in the index (or
  // are another file with the same name) are read on their own, once.
  std::map<std::string, std::optional<DesktopEntry>, std::less<>> launched;
  auto launchedEntry = [&](const std::string& path) -> const DesktopEntry* {
    if (path.empty() || path[0] != '/') return nullptr;
    const std::string id(baseName(path));
    if (const DesktopEntry* known = index.byId(id); known && known->path == path) return known;
    auto [it, inserted] = launched.try_emplace(path);
    if (inserted) it->second = readDesktopEntry(path, language_, id);
    return it->second ? &*it->second : nullptr;
  };

  std::map<pid_t, Identity> identities;
  for (const auto& [pid, process] : processes) {
    Identity identity;
    const Launch& launch = launches[pid];
    const DesktopEntry* entry = nullptr;
    if (process.bundle) {
      identity.key = "bundle:" + process.executable;
      identity.bundlePath = process.bundle;
      identities.emplace(pid, std::move(identity));
      continue;
    }
    if (const auto flatpak = flatpaks.find(pid); flatpak != flatpaks.end())
      entry = index.byId(flatpak->second + ".desktop");
    if (entry == nullptr && launch.desktopFile && launch.desktopFilePid == pid)
      entry = launchedEntry(*launch.desktopFile);
    if (entry == nullptr) entry = index.byExecutable(process.executable);
    if (entry == nullptr && launch.desktopFile) entry = launchedEntry(*launch.desktopFile);
    if (entry == nullptr || !entry->isApplication) continue;
    identity.key = "entry:" + (entry->id.empty() ? entry->path : entry->id);
    identity.entry = entry;
    identities.emplace(pid, std::move(identity));
  }

  // The parent and the start time matter only for processes of an
  // application, so only their (costly) stat is read.
  for (auto it = identities.begin(); it != identities.end();) {
    Process& process = processes.at(it->first);
    const auto stat = readStat(process.folder.get());
    if (!stat) {
      it = identities.erase(it);
      continue;
    }
    process.parent = stat->parent;
    process.startTime = stat->startTime;
    ++it;
  }

  std::vector<std::pair<pid_t, pid_t>> tree;
  for (const auto& [pid, identity] : identities) tree.emplace_back(pid, processes.at(pid).parent);
  const auto tops = topProcesses(tree, [&](pid_t pid) -> std::optional<std::string> {
    const auto it = identities.find(pid);
    if (it == identities.end()) return std::nullopt;
    return it->second.key;
  });

  for (const pid_t pid : tops) {
    const Process& process = processes.at(pid);
    const Identity& identity = identities.at(pid);
    WorkspaceApplication app;
    app.pid = pid;
    if (identity.bundlePath) {
      BundleFacts facts = readBundle(*identity.bundlePath);
      app.localizedName = std::move(facts.name);
      app.bundleIdentifier = std::move(facts.identifier);
      app.activationPolicy = facts.policy;
      app.bundlePath = identity.bundlePath;
    } else {
      const DesktopEntry& entry = *identity.entry;
      if (!entry.name.empty()) app.localizedName = entry.name;
      std::string_view id = entry.id.empty() ? baseName(entry.path) : std::string_view(entry.id);
      if (id.ends_with(".desktop")) id.remove_suffix(8);
      if (!id.empty()) app.bundleIdentifier = std::string(id);
      app.activationPolicy = entry.visible() ? ActivationPolicy::regular : ActivationPolicy::accessory;
      app.iconName = entry.icon;
      app.bundlePath = installLocation(process.executable);
    }
    const int fd = openPidfd(pid);
    if (fd >= 0) {
      app.pidfd = std::shared_ptr<const int>(new int(fd), [](const int* held) {
        ::close(*held);
        delete held;
      });
      // Pinned, and still the process that was read: the id was not
      // recycled meanwhile.
      const auto now = readStat(process.folder.get());
      if (!now || now->startTime != process.startTime) continue;
    }
    apps.push_back(std::move(app));
  }
  return apps;
}

bool DesktopWorkspaceApplications::terminate(const WorkspaceApplication& app) {
  if (!app.pidfd) return false;
  return signalPidfd(*app.pidfd, SIGTERM) == 0;
}

}  // namespace corvane::platform
