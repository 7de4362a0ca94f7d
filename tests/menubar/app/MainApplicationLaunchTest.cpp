// The main application started through a real desktop entry and real
// processes: one instance at a time, whatever the panel asks for and
// however quickly it asks again.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

#include "menubar/NotificationBus.h"
#include "menubar/app/DesktopServices.h"
#include "menubar/app/TrayFixture.h"
#include "menubar/model/DeepLinks.h"

namespace corvane::menubar {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::TrayFixture;

// How the entry starts the program.
enum class Exec {
  program,         // the program itself
  forkingWrapper,  // a shell script that starts it in the background and ends
  execWrapper,     // a shell script that becomes it
};

// A main application: a copy of the test program behind its own entry,
// which also handles the application's links (%u).
class MainAppEntry {
 public:
  explicit MainAppEntry(Exec exec = Exec::program) {
    program_ = scratch_ / "corvane-main";
    fs::copy_file(CORVANE_TEST_APP_BINARY, program_);
    const auto executable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(program_, executable);
    program_ = fs::canonical(program_).string();
    std::string command = program_;
    if (exec != Exec::program) {
      const std::string wrapper = scratch_ / "corvane-launcher";
      std::ofstream(wrapper) << "#!/bin/sh\n"
                             << (exec == Exec::execWrapper ? "exec '" + program_ + "' \"$@\"\n"
                                                           : "'" + program_ + "' \"$@\" >/dev/null &\n");
      fs::permissions(wrapper, executable);
      command = wrapper;
    }
    // An id of its own: tests that run at the same time never see each
    // other's instances.
    static int made = 0;
    id_ = "com.corvane.zav" + std::to_string(::getpid()) + "x" + std::to_string(++made);
    entry_ = scratch_ / (id_ + ".desktop");
    std::ofstream(entry_) << "[Desktop Entry]\nType=Application\nName=Corvane\nExec=" << command
                          << " %u\nMimeType=x-scheme-handler/corvane;\n";
  }
  ~MainAppEntry() {
    for (pid_t pid : running()) ::kill(pid, SIGKILL);
  }
  const std::string& entry() const { return entry_; }
  // Its name on the bus, and the entry's id without ".desktop".
  const std::string& id() const { return id_; }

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
  ScratchDir scratch_;
  std::string program_;
  std::string id_;
  std::string entry_;
};

class FailingOpener final : public UrlOpener {
 public:
  bool open(const std::string&) override { return false; }
};

// The desktop's handler of the application's links: it starts the entry
// with the link, as a desktop does for "corvane://".
class EntryLinkHandler final : public UrlOpener {
 public:
  explicit EntryLinkHandler(const std::string& entry) : entry_(entry) {}
  bool open(const std::string& url) override {
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry_.c_str());
    if (info == nullptr) return false;
    GList* uris = g_list_append(nullptr, const_cast<char*>(url.c_str()));
    const gboolean ok = g_app_info_launch_uris(G_APP_INFO(info), uris, nullptr, nullptr);
    g_list_free(uris);
    g_object_unref(info);
    ++opened;
    return ok != FALSE;
  }
  int opened = 0;

 private:
  std::string entry_;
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

// The application's side of org.freedesktop.Application on a bus, served
// from a thread of its own: it owns the application's name, counts Activate
// and keeps the links it is asked to open.
class BusApplication {
 public:
  BusApplication(const std::string& address, std::string id) : id_(std::move(id)) {
    thread_ = std::thread([this, address] { serve(address); });
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, std::chrono::seconds(30), [this] { return owned_ || failed_; });
  }
  ~BusApplication() {
    if (loop_ != nullptr) g_main_loop_quit(loop_);
    thread_.join();
  }
  bool owned() {
    std::lock_guard lock(mutex_);
    return owned_;
  }
  int activations() {
    std::lock_guard lock(mutex_);
    return activations_;
  }
  std::vector<std::string> opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  void serve(const std::string& address) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.Application'>"
        "<method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
        "<method name='Open'><arg type='as' name='uris' direction='in'/><arg type='s' name='hint' direction='in'/>"
        "<arg type='a{sv}' name='platform_data' direction='in'/></method>"
        "</interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable{
        [](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer self) {
          auto* app = static_cast<BusApplication*>(self);
          std::lock_guard lock(app->mutex_);
          if (std::string_view(method) == "Activate") ++app->activations_;
          if (std::string_view(method) == "Open") {
            GVariant* uris = g_variant_get_child_value(parameters, 0);
            gsize count = 0;
            const gchar** list = g_variant_get_strv(uris, &count);
            for (gsize i = 0; i < count; ++i) app->opened_.emplace_back(list[i]);
            g_free(list);
            g_variant_unref(uris);
          }
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr, nullptr, {}};
    std::string path = "/" + id_;
    std::replace(path.begin(), path.end(), '.', '/');
    bool ok = bus != nullptr && node != nullptr &&
              g_dbus_connection_register_object(bus, path.c_str(), node->interfaces[0], &vtable, this,
                                                nullptr, nullptr) != 0;
    if (ok) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", id_.c_str(), 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
          nullptr, nullptr);
      ok = reply != nullptr;
      if (reply != nullptr) g_variant_unref(reply);
    }
    {
      std::lock_guard lock(mutex_);
      owned_ = ok;
      failed_ = !ok;
    }
    ready_.notify_all();
    if (ok) {
      loop_ = g_main_loop_new(context, FALSE);
      g_main_loop_run(loop_);
      g_main_loop_unref(loop_);
    }
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (bus != nullptr) g_object_unref(bus);
    if (error != nullptr) g_error_free(error);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::string id_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_;
  GMainLoop* loop_ = nullptr;
  bool owned_ = false;
  bool failed_ = false;
  int activations_ = 0;
  std::vector<std::string> opened_;
};

// "Open Corvane" while it runs: the instance on the session bus is asked
// to come to the front, and nothing new starts.
TEST(MainApplicationLaunch, RunningInstanceIsActivatedOverTheSessionBus) {
  ScratchDir busFolder;
  testing::NotificationBus bus(busFolder.path(), 0, false);
  ASSERT_FALSE(bus.address().empty());
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string savedAddress = saved != nullptr ? saved : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);

  MainAppEntry app;
  DesktopMainApplication main(app.entry());
  ASSERT_TRUE(main.open());
  ASSERT_TRUE(app.reaches(1));
  {
    BusApplication instance(bus.address(), app.id());
    ASSERT_TRUE(instance.owned());
    EXPECT_TRUE(main.open());
    openMainApp(main);
    TrayFixture::processUntil([&] { return instance.activations() >= 2; }, 10000);
    EXPECT_EQ(instance.activations(), 2);
  }
  EXPECT_FALSE(app.reaches(2, 1000));
  EXPECT_EQ(app.running().size(), 1u);

  if (saved != nullptr)
    ::setenv("DBUS_SESSION_BUS_ADDRESS", savedAddress.c_str(), 1);
  else
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// An instance on the bus (however it was started) gets the link itself,
// and nothing is started or handed to the desktop's handler.
TEST(MainApplicationLaunch, LinksGoToTheInstanceOnTheSessionBus) {
  ScratchDir busFolder;
  testing::NotificationBus bus(busFolder.path(), 0, false);
  ASSERT_FALSE(bus.address().empty());
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string savedAddress = saved != nullptr ? saved : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  {
    MainAppEntry app;
    DesktopMainApplication main(app.entry());
    EntryLinkHandler handler(app.entry());
    MainApplicationLinkOpener links(handler, main);
    BusApplication instance(bus.address(), app.id());
    ASSERT_TRUE(instance.owned());
    EXPECT_TRUE(main.isRunning());
    InMemoryDefaults suite;
    openDeepLink(LaunchDestination::updates, suite, Date{}, main, links);
    openDeepLink(LaunchDestination::smartScan, suite, Date{}, main, links);
    TrayFixture::processUntil([&] { return instance.opened().size() >= 2; }, 10000);
    EXPECT_EQ(instance.opened(), (std::vector<std::string>{"corvane://updates", "corvane://smart-scan"}));
    EXPECT_EQ(handler.opened, 0);
    EXPECT_FALSE(app.reaches(1, 1000));
  }
  if (saved != nullptr)
    ::setenv("DBUS_SESSION_BUS_ADDRESS", savedAddress.c_str(), 1);
  else
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

class ThroughAnEntry : public ::testing::TestWithParam<Exec> {};

// "Open Corvane" pressed again and again, while the application starts and
// while it runs: one process, whether the entry runs it directly or through
// a wrapper script (that stays or ends).
TEST_P(ThroughAnEntry, OpenStartsOneInstanceAtATime) {
  MainAppEntry app(GetParam());
  DesktopMainApplication main(app.entry());
  EXPECT_TRUE(main.open());
  EXPECT_TRUE(main.open());
  ASSERT_TRUE(app.reaches(1));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(main.isRunning());
    EXPECT_TRUE(main.open());
    TrayFixture::processUntil([] { return false; }, 200);
  }
  EXPECT_FALSE(app.reaches(2, 1000));
  EXPECT_EQ(app.running().size(), 1u);

  // Another panel (a later helper) knows it too.
  DesktopMainApplication other(app.entry());
  EXPECT_TRUE(other.isRunning());
  EXPECT_TRUE(other.open());
  EXPECT_FALSE(app.reaches(2, 1000));

  app.stopAll();
  EXPECT_TRUE(TrayFixture::processUntil([&] { return !main.isRunning(); }, 5000));
  EXPECT_TRUE(main.open());
  ASSERT_TRUE(app.reaches(1));
  EXPECT_FALSE(app.reaches(2, 1000));
}

// "Clean" with the desktop's handler for "corvane://": the background
// launch and the link are one start; each later click reaches the running
// instance instead of the handler.
TEST_P(ThroughAnEntry, DeepLinksThroughTheHandlerStartOneInstance) {
  MainAppEntry app(GetParam());
  DesktopMainApplication main(app.entry());
  EntryLinkHandler handler(app.entry());
  MainApplicationLinkOpener links(handler, main);
  InMemoryDefaults suite;
  openDeepLink(LaunchDestination::smartScan, suite, Date{}, main, links);
  openDeepLink(LaunchDestination::smartScan, suite, Date{}, main, links);  // at once, while it starts
  ASSERT_TRUE(app.reaches(1));
  for (int i = 0; i < 3; ++i) {
    openDeepLink(LaunchDestination::updates, suite, Date{}, main, links);
    TrayFixture::processUntil([] { return false; }, 200);
  }
  EXPECT_FALSE(app.reaches(2, 1000));
  EXPECT_EQ(app.running().size(), 1u);
  EXPECT_EQ(handler.opened, 0);
  EXPECT_EQ(suite.text(defaults_keys::launchDestination), "updates");
}

INSTANTIATE_TEST_SUITE_P(Entries, ThroughAnEntry,
                         ::testing::Values(Exec::program, Exec::forkingWrapper, Exec::execWrapper),
                         [](const auto& info) {
                           switch (info.param) {
                             case Exec::program: return std::string("Program");
                             case Exec::forkingWrapper: return std::string("ForkingWrapper");
                             case Exec::execWrapper: return std::string("ExecWrapper");
                           }
                           return std::string();
                         });

// Started from the desktop's menu (not by us) through a wrapper that ended:
// the launcher's note of the entry identifies the application.
TEST(MainApplicationLaunch, AnInstanceStartedElsewhereThroughAWrapperCounts) {
  MainAppEntry app(Exec::forkingWrapper);
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(app.entry().c_str());
  ASSERT_NE(info, nullptr);
  ASSERT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, nullptr));
  g_object_unref(info);
  ASSERT_TRUE(app.reaches(1));
  DesktopMainApplication main(app.entry());
  EXPECT_TRUE(main.isRunning());
  EXPECT_TRUE(main.open());
  launchCorvaneIfNeeded(main);
  EXPECT_FALSE(app.reaches(2, 1000));
}

TEST(MainApplicationLaunch, MissingEntryStartsNothing) {
  DesktopMainApplication main("/nonexistent/com.corvane.zav.desktop");
  EXPECT_FALSE(main.isRunning());
  EXPECT_FALSE(main.open());
  EXPECT_FALSE(main.launchInBackground());
}

}  // namespace
}  // namespace corvane::menubar
