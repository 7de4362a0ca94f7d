#include "menubar/app/DesktopServices.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <limits.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/Result.h"
#include "platform/fs/EntryStatus.h"
#include "platform/fs/NoFollowOpen.h"
#include "platform/process/Pidfd.h"
#include "platform/process/ProcessSession.h"
#include "platform/process/ProcessTable.h"
#include "platform/runtime/Environment.h"
#include "platform/user/HomeFolders.h"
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

// "com.corvane.zav" for the id "com.corvane.zav.desktop" or an entry file of
// that name.
std::string applicationIdOf(std::string id) {
  if (const auto slash = id.rfind('/'); slash != std::string::npos) id.erase(0, slash + 1);
  if (id.size() > 8 && id.ends_with(".desktop")) id.resize(id.size() - 8);
  return id;
}

// The session bus of the environment, only where one is known: asked for
// an address it does not have, GIO would start a bus of its own.
std::optional<std::string> sessionBusAddress() {
  if (auto address = platform::environmentVariable("DBUS_SESSION_BUS_ADDRESS"); address && !address->empty())
    return address;
  const auto runtime = platform::environmentVariable("XDG_RUNTIME_DIR");
  if (!runtime || runtime->empty()) return std::nullopt;
  const std::string socket = *runtime + "/bus";
  const auto status = platform::statEntry(socket, platform::FollowLinks::yes);
  if (!status || !status->isSocket()) return std::nullopt;
  return "unix:path=" + socket;
}

// A connection of our own for one call, to the session bus the environment
// names now.
GObjectPtr<GDBusConnection> connectSessionBus() {
  const auto address = sessionBusAddress();
  if (!address) return nullptr;
  GError* error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  if (error != nullptr) g_error_free(error);
  return bus;
}

bool nameHasOwner(GDBusConnection* bus, const std::string& name) {
  if (!g_dbus_is_name(name.c_str()) || g_dbus_is_unique_name(name.c_str())) return false;
  GError* error = nullptr;
  GVariant* owner = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
  if (owner == nullptr) {
    if (error != nullptr) g_error_free(error);
    return false;
  }
  gboolean hasOwner = FALSE;
  g_variant_get(owner, "(b)", &hasOwner);
  g_variant_unref(owner);
  return hasOwner != FALSE;
}

// Calls a method of org.freedesktop.Application on the instance that owns
// the name, without waiting for the answer (a busy instance must not hold
// up the panel); false when no instance owns it. Only an instance on the
// bus already: asking a name without an owner would have the bus start a
// second one.
bool callApplication(const std::string& id, const char* method, GVariant* parameters) {
  g_variant_ref_sink(parameters);
  std::unique_ptr<GVariant, decltype(&g_variant_unref)> held(parameters, g_variant_unref);
  const auto bus = connectSessionBus();
  if (!bus || !nameHasOwner(bus.get(), id)) return false;
  std::string path = "/" + id;
  for (char& c : path)
    if (c == '.') c = '/';
    else if (c == '-') c = '_';
  g_dbus_connection_call(bus.get(), id.c_str(), path.c_str(), "org.freedesktop.Application", method, parameters,
                         nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr, nullptr);
  // Written out before our end of the connection goes.
  g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
  return true;
}

GVariant* emptyPlatformData() {
  GVariantBuilder platformData;
  g_variant_builder_init(&platformData, G_VARIANT_TYPE("a{sv}"));
  return g_variant_builder_end(&platformData);
}

// The resolved path of the entry's executable; empty when it has none.
std::string resolvedExecutable(GDesktopAppInfo* info) {
  const char* executable = g_app_info_get_executable(G_APP_INFO(info));
  if (executable == nullptr) return {};
  std::unique_ptr<char, GFree> found(g_find_program_in_path(executable));
  if (!found) return {};
  return platform::realPath(found.get()).value_or(std::string());
}

// The processes of our user that run the executable.
std::vector<pid_t> processesRunning(const std::string& executable) {
  std::vector<pid_t> pids;
  const platform::ProcessTable& table = platform::systemProcessTable();
  const auto all = table.processIdentifiers();
  if (!all) return pids;
  const uid_t uid = platform::realUserId();
  // The link first: the status file costs far more to read, and only a
  // process that runs the executable needs its owner checked.
  for (const pid_t pid : *all) {
    if (table.path(pid, PATH_MAX) != executable) continue;
    if (table.effectiveUid(pid) == uid) pids.push_back(pid);
  }
  return pids;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
  const auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The window manager brings a top-level window of one of the processes to
// the front (_NET_ACTIVE_WINDOW, as a pager asks for it); false when the
// display has none or there is no X display.
bool raiseWindowOf(const std::vector<pid_t>& pids) {
  if (pids.empty() || !platform::environmentVariable("DISPLAY")) return false;
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, nullptr),
                                                                           &xcb_disconnect);
  if (xcb_connection_has_error(connection.get()) != 0) return false;
  xcb_connection_t* c = connection.get();
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (screen == nullptr) return false;
  const xcb_atom_t clientList = internAtom(c, "_NET_CLIENT_LIST");
  const xcb_atom_t wmPid = internAtom(c, "_NET_WM_PID");
  const xcb_atom_t activeWindow = internAtom(c, "_NET_ACTIVE_WINDOW");
  constexpr xcb_atom_t none = XCB_ATOM_NONE;
  if (clientList == none || wmPid == none || activeWindow == none) return false;
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> list(
      xcb_get_property_reply(c, xcb_get_property(c, 0, screen->root, clientList, XCB_ATOM_WINDOW, 0, 4096), nullptr),
      &std::free);
  if (!list) return false;
  const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
  const int count = xcb_get_property_value_length(list.get()) / static_cast<int>(sizeof(xcb_window_t));
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> owner(
        xcb_get_property_reply(c, xcb_get_property(c, 0, windows[i], wmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr),
        &std::free);
    if (!owner || xcb_get_property_value_length(owner.get()) != 4) continue;
    const pid_t pid = static_cast<pid_t>(*static_cast<const uint32_t*>(xcb_get_property_value(owner.get())));
    if (std::find(pids.begin(), pids.end(), pid) == pids.end()) continue;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = windows[i];
    message.type = activeWindow;
    message.data.data32[0] = 2;  // asked for by the user through a pager-like tool
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
    return true;
  }
  return false;
}

struct StartedProcess {
  pid_t pid = -1;
  int pidfd = -1;
};

// In the child before it runs the entry: its own session, so the whole tree
// it starts can be told apart from everything else (a session outlives its
// leader and is kept across forks and reparenting).
void leadOwnSession(gpointer) { platform::leadNewSession(); }

void rememberPid(GDesktopAppInfo*, GPid pid, gpointer data) {
  // Held at once, so a later reuse of the number cannot fool us.
  auto* started = static_cast<StartedProcess*>(data);
  started->pid = pid;
  started->pidfd = platform::openPidfd(pid);
}

}  // namespace

DesktopMainApplication::DesktopMainApplication(std::string desktopId)
    : desktopId_(std::move(desktopId)),
      applicationId_(applicationIdOf(desktopId_)),
      // Only what identifies the application itself: the launcher's note of
      // the entry a process was started from, and bundles.
      workspace_("en", {}) {}

DesktopMainApplication::~DesktopMainApplication() = default;

std::vector<pid_t> DesktopMainApplication::runningProcesses() {
  std::vector<pid_t> pids;
  if (startedTreeAlive() && startedPid_ > 0) pids.push_back(startedPid_);
  for (const auto& app : workspace_.runningApplications())
    if (app.bundleIdentifier == applicationId_ && std::find(pids.begin(), pids.end(), app.pid) == pids.end())
      pids.push_back(app.pid);
  const auto info = findEntry(desktopId_);
  if (!info) return pids;
  const std::string executable = resolvedExecutable(info.get());
  if (executable.empty()) return pids;
  for (pid_t pid : processesRunning(executable))
    if (std::find(pids.begin(), pids.end(), pid) == pids.end()) pids.push_back(pid);
  return pids;
}

bool DesktopMainApplication::startedTreeAlive() {
  if (startedPid_ <= 0) return false;
  if (startedPidfd_) {
    if (!platform::pidfdExited(startedPidfd_.get())) return true;
    startedPidfd_.reset();
  }
  if (platform::sessionHasUserProcesses(startedPid_)) return true;
  startedPid_ = -1;
  return false;
}

bool DesktopMainApplication::isRunning() {
  // The cheap looks first; the bus last.
  if (startedTreeAlive()) return true;
  for (const auto& app : workspace_.runningApplications())
    if (app.bundleIdentifier == applicationId_) return true;
  if (const auto info = findEntry(desktopId_)) {
    const std::string executable = resolvedExecutable(info.get());
    if (!executable.empty() && !processesRunning(executable).empty()) return true;
  }
  const auto bus = connectSessionBus();
  return bus && nameHasOwner(bus.get(), applicationId_);
}

bool DesktopMainApplication::start() {
  const auto info = findEntry(desktopId_);
  if (!info) return false;
  // A desktop launch has no "without activation"; the launch context we
  // pass is empty, so no startup notification asks for focus. An entry
  // that the bus starts (DBusActivatable) reports no process; the bus
  // itself then keeps it to one instance.
  StartedProcess started;
  GError* error = nullptr;
  const gboolean ok = g_desktop_app_info_launch_uris_as_manager(
      info.get(), nullptr, nullptr, G_SPAWN_SEARCH_PATH, leadOwnSession, nullptr, rememberPid, &started, &error);
  if (error != nullptr) g_error_free(error);  // launch errors leave no trace
  if (started.pid > 0) {
    startedPidfd_.reset(started.pidfd);
    startedPid_ = started.pid;
  }
  return ok != FALSE;
}

bool DesktopMainApplication::activateRunning() {
  return activateOnBus() || raiseWindowOf(runningProcesses());
}

bool DesktopMainApplication::activateOnBus() {
  return callApplication(applicationId_, "Activate", g_variant_new("(@a{sv})", emptyPlatformData()));
}

bool DesktopMainApplication::openOnBus(const std::string& link) {
  const char* uris[] = {link.c_str(), nullptr};
  return callApplication(applicationId_, "Open",
                         g_variant_new("(^as&s@a{sv})", uris, "", emptyPlatformData()));
}

bool DesktopMainApplication::deliverLink(const std::string& link) {
  if (!isRunning()) return false;
  if (openOnBus(link)) return true;
  // Running without the interface, or still starting: one activation.
  platform::ignoreResult(activateRunning(), "the link counts as delivered to the running instance");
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
    platform::ignoreResult(activateRunning(), "a running instance counts as opened");
    return true;
  }
  return start();
}

bool ServiceStatusProbes::hasFullDiskAccess() { return service::hasFullDiskAccess(); }

bool ServiceStatusProbes::isCorvaneAppInstalled() { return service::isCorvaneAppInstalled(); }

ServiceStatusProbes::ServiceStatusProbes() : confinement_(platform::currentConfinement()) {}

ServiceStatusProbes::ServiceStatusProbes(std::string root)
    : root_(std::move(root)), confinement_(platform::detectConfinement(root_)) {}

void ServiceStatusProbes::openFullDiskAccessSettings() {
  // Looked up at each click: the panel may have been installed meanwhile.
  service::openFullDiskAccessSettings(service::accessSettingsTarget(confinement_, root_));
}

AccessGuidance ServiceStatusProbes::accessGuidance() {
  return accessGuidanceFor(confinement_, service::accessSettingsTarget(confinement_, root_).has_value());
}

AccessAndInstallation ServiceStatusProbes::checkAccessAndInstallation() {
  const platform::HomeFoldersSnapshot homes(platform::systemHomeFolders());
  const bool access = service::hasFullDiskAccess(homes);
  return {access, service::isCorvaneAppInstalled(homes)};
}

}  // namespace corvane::menubar
