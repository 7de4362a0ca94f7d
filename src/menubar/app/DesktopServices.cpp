#include "menubar/app/DesktopServices.h"

#include <dirent.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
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
  return GObjectPtr<GDesktopAppInfo>(g_desktop_app_info_new(desktopId.c_str()));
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

bool launch(GDesktopAppInfo* info) {
  GError* error = nullptr;
  const gboolean ok = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
  if (error != nullptr) g_error_free(error);  // launch errors leave no trace
  return ok != FALSE;
}

}  // namespace

bool DesktopMainApplication::isRunning() {
  const auto info = findEntry(desktopId_);
  if (!info) return false;
  const std::string executable = resolvedExecutable(info.get());
  return !executable.empty() && anyProcessRuns(executable);
}

bool DesktopMainApplication::launchInBackground() {
  // A desktop launch has no "without activation"; the launch context we
  // pass is empty, so no startup notification asks for focus.
  const auto info = findEntry(desktopId_);
  return info && launch(info.get());
}

bool DesktopMainApplication::open() {
  const auto info = findEntry(desktopId_);
  return info && launch(info.get());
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
