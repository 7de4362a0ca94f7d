#include "menubar/app/DesktopServices.h"

#include <dirent.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <limits.h>
#include <stdlib.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>

#include "service/FullDiskAccess.h"
#include "service/MainApplication.h"

namespace corvane::menubar {

namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};

GObjectPtr<GDesktopAppInfo> findEntry(const std::string& desktopId) {
  if (!desktopId.empty() && desktopId.front() == '/')
    return GObjectPtr<GDesktopAppInfo>(g_desktop_app_info_new_from_filename(desktopId.c_str()));
  return GObjectPtr<GDesktopAppInfo>(g_desktop_app_info_new(desktopId.c_str()));
}

// "com.corvane.zav.desktop" -> "com.corvane.zav", the application's name on
// the session bus; "/com/corvane/zav" its object.
std::string applicationId(GDesktopAppInfo* info) {
  std::string id = g_app_info_get_id(G_APP_INFO(info)) ? g_app_info_get_id(G_APP_INFO(info)) : "";
  if (id.empty()) {
    const char* file = g_desktop_app_info_get_filename(info);
    id = file != nullptr ? file : "";
    if (const auto slash = id.rfind('/'); slash != std::string::npos) id.erase(0, slash + 1);
  }
  if (id.size() > 8 && id.ends_with(".desktop")) id.resize(id.size() - 8);
  return id;
}

// The resolved path of the entry's executable; empty when it has none.
std::string resolvedExecutable(GDesktopAppInfo* info) {
  const char* executable = g_app_info_get_executable(G_APP_INFO(info));
  if (executable == nullptr) return {};
  std::unique_ptr<char, GFree> found(g_find_program_in_path(executable));
  if (!found) return {};
  char resolved[PATH_MAX];
  if (::realpath(found.get(), resolved) == nullptr) return {};
  return resolved;
}

bool anyProcessRuns(const std::string& executable) {
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return false;
  const uid_t uid = ::getuid();
  while (const dirent* entry = ::readdir(proc.get())) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    struct stat st {};
    if (::stat(base.c_str(), &st) != 0 || st.st_uid != uid) continue;
    char target[PATH_MAX];
    const ssize_t n = ::readlink((base + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    if (std::string(target, static_cast<std::size_t>(n)) == executable) return true;
  }
  return false;
}

void rememberPid(GDesktopAppInfo*, GPid pid, gpointer data) {
  // Held at once, so a later reuse of the number cannot fool us.
  *static_cast<int*>(data) = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

}  // namespace

DesktopMainApplication::DesktopMainApplication(std::string desktopId) : desktopId_(std::move(desktopId)) {}

DesktopMainApplication::~DesktopMainApplication() {
  if (startedPidfd_ >= 0) ::close(startedPidfd_);
}

bool DesktopMainApplication::startedProcessAlive() {
  if (startedPidfd_ < 0) return false;
  // A pidfd turns readable when its process has ended.
  pollfd entry{startedPidfd_, POLLIN, 0};
  if (::poll(&entry, 1, 0) == 0) return true;
  ::close(startedPidfd_);
  startedPidfd_ = -1;
  return false;
}

bool DesktopMainApplication::isRunning() {
  if (startedProcessAlive()) return true;
  const auto info = findEntry(desktopId_);
  if (!info) return false;
  const std::string executable = resolvedExecutable(info.get());
  return !executable.empty() && anyProcessRuns(executable);
}

bool DesktopMainApplication::start() {
  const auto info = findEntry(desktopId_);
  if (!info) return false;
  // A desktop launch has no "without activation"; the launch context we
  // pass is empty, so no startup notification asks for focus. An entry
  // that the bus starts (DBusActivatable) reports no process; the bus
  // itself then keeps it to one instance.
  int pidfd = -1;
  GError* error = nullptr;
  const gboolean ok = g_desktop_app_info_launch_uris_as_manager(
      info.get(), nullptr, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, rememberPid, &pidfd, &error);
  if (error != nullptr) g_error_free(error);  // launch errors leave no trace
  if (pidfd >= 0) {
    if (startedPidfd_ >= 0) ::close(startedPidfd_);
    startedPidfd_ = pidfd;
  }
  return ok != FALSE;
}

bool DesktopMainApplication::activateRunning() {
  const auto info = findEntry(desktopId_);
  if (!info) return false;
  const std::string id = applicationId(info.get());
  if (!g_dbus_is_name(id.c_str()) || g_dbus_is_unique_name(id.c_str())) return false;
  GError* error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) {
    if (error != nullptr) g_error_free(error);
    return false;
  }
  // Only an instance that is on the bus already: asking a name without an
  // owner would have the bus start a second one.
  GVariant* owner = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", id.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
  if (owner == nullptr) {
    if (error != nullptr) g_error_free(error);
    return false;
  }
  gboolean hasOwner = FALSE;
  g_variant_get(owner, "(b)", &hasOwner);
  g_variant_unref(owner);
  if (!hasOwner) return false;
  std::string path = "/" + id;
  for (char& c : path)
    if (c == '.') c = '/';
    else if (c == '-') c = '_';
  GVariantBuilder platformData;
  g_variant_builder_init(&platformData, G_VARIANT_TYPE("a{sv}"));
  g_dbus_connection_call(bus.get(), id.c_str(), path.c_str(), "org.freedesktop.Application", "Activate",
                         g_variant_new("(a{sv})", &platformData), nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr, nullptr);
  g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
  return true;
}

bool DesktopMainApplication::launchInBackground() {
  if (isRunning()) return true;
  return start();
}

bool DesktopMainApplication::open() {
  // As opening a running application does elsewhere: it comes to the
  // front, and no second copy starts (also not while the first one is
  // still starting).
  if (isRunning()) {
    (void)activateRunning();
    return true;
  }
  return start();
}

bool ServiceStatusProbes::hasFullDiskAccess() { return service::hasFullDiskAccess(); }

bool ServiceStatusProbes::isCorvaneAppInstalled() { return service::isCorvaneAppInstalled(); }

void ServiceStatusProbes::openFullDiskAccessSettings() { service::openFullDiskAccessSettings(); }

AccessAndInstallation ServiceStatusProbes::checkAccessAndInstallation() {
  const platform::UserDatabaseSnapshot homes;
  const bool access = service::hasFullDiskAccess(homes);
  return {access, service::isCorvaneAppInstalled(homes)};
}

}  // namespace corvane::menubar
