// The main application started through a real desktop entry and real
// processes: one instance at a time, whatever the panel asks for and
// however quickly it asks again.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// A main application: a copy of the test program behind its own entry.
class MainAppEntry {
 public:
  MainAppEntry() {
    program_ = scratch_ / "corvane-main";
    fs::copy_file(CORVANE_TEST_APP_BINARY, program_);
    fs::permissions(program_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    program_ = fs::canonical(program_).string();
    entry_ = scratch_ / "com.corvane.zav.desktop";
    std::ofstream(entry_) << "[Desktop Entry]\nType=Application\nName=Corvane\nExec=" << program_ << "\n";
  }
  ~MainAppEntry() {
    for (pid_t pid : running()) ::kill(pid, SIGKILL);
  }
  const std::string& entry() const { return entry_; }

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
  std::string entry_;
};

class FailingOpener final : public UrlOpener {
 public:
  bool open(const std::string&) override { return false; }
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
// from a thread of its own: it owns "com.corvane.zav" and counts Activate.
class BusApplication {
 public:
  explicit BusApplication(const std::string& address) {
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
        "</interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable{
        [](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
           GDBusMethodInvocation* invocation, gpointer self) {
          if (std::string_view(method) == "Activate") {
            auto* app = static_cast<BusApplication*>(self);
            std::lock_guard lock(app->mutex_);
            ++app->activations_;
          }
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr, nullptr, {}};
    bool ok = bus != nullptr && node != nullptr &&
              g_dbus_connection_register_object(bus, "/com/corvane/zav", node->interfaces[0], &vtable, this,
                                                nullptr, nullptr) != 0;
    if (ok) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "com.corvane.zav", 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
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

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_;
  GMainLoop* loop_ = nullptr;
  bool owned_ = false;
  bool failed_ = false;
  int activations_ = 0;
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
    BusApplication instance(bus.address());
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

TEST(MainApplicationLaunch, MissingEntryStartsNothing) {
  DesktopMainApplication main("/nonexistent/com.corvane.zav.desktop");
  EXPECT_FALSE(main.isRunning());
  EXPECT_FALSE(main.open());
  EXPECT_FALSE(main.launchInBackground());
}

}  // namespace
}  // namespace corvane::menubar
