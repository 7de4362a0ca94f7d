/*
 * Checks the bookkeeping of background activities and the logind idle inhibitor that backs them.
 * The recording double is tested by itself, then the real class is run without a bus, on the
 * machine's system bus, and on a private bus daemon started for each test of the fixture. There a
 * thread plays logind: it notes every Inhibit request and answers with the write end of a pipe,
 * keeping the read end. A hang-up on that read end is how a test learns that an inhibitor was let
 * go.
 */
#include "platform/process/ProcessActivity.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "support/RecordingProcessActivity.h"
#include "support/TestFiles.h"

// Handed to posix_spawn so that the bus daemon gets the environment of the test process.
extern char** environ;

namespace corvane::platform {
namespace {

using corvane::testing::RecordingProcessActivity;
using Call = RecordingProcessActivity::Call;

TEST(RecordingProcessActivity, RecordsBeginsAndEndsInOrder) {
  RecordingProcessActivity activity;
  const auto first = activity.begin(0xFFFFFF, "Corvane Helper IPC socket server");
  const auto second = activity.begin(0, "other");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  activity.end(*first);
  EXPECT_EQ(activity.active(), std::vector{*second});

  // A refused begin gives no token but is still recorded, as the last expected call shows. The End
  // entry carries only its token, with 0 and an empty reason in the other fields.
  activity.setRefusesBegin(true);
  EXPECT_EQ(activity.begin(1, "refused"), std::nullopt);

  EXPECT_EQ(activity.calls(), (std::vector<Call>{
                                  {Call::Kind::Begin, 0xFFFFFF, "Corvane Helper IPC socket server", first},
                                  {Call::Kind::Begin, 0, "other", second},
                                  {Call::Kind::End, 0, "", first},
                                  {Call::Kind::Begin, 1, "refused", std::nullopt},
                              }));
}

// The inhibitor tests rely on this bit being part of userInitiated: one expects such an activity
// to take an inhibitor, another clears the bit and expects none.
TEST(LogindIdleInhibitor, UserInitiatedOptionsIncludeIdleSleepDisabled) {
  EXPECT_NE(activity_options::userInitiated & activity_options::idleSystemSleepDisabled, 0u);
}

// Begins two activities and ends them, one twice.
void beginAndEndTwo(ProcessActivity& activity) {
  // Options and reason are the same on purpose: tokens must differ even when nothing else does, or
  // ending one activity would end the other.
  const auto a = activity.begin(activity_options::userInitiated, "reason");
  const auto b = activity.begin(activity_options::userInitiated, "reason");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  activity.end(*a);
  activity.end(*a);  // a second end is ignored
  activity.end(*b);
}

// Failing to reach a bus or logind must not reach the caller as a failure: begin still gives
// distinct tokens, and end accepts them.
TEST(LogindIdleInhibitor, WithoutABusGivesTokensThatHoldNothing) {
  LogindIdleInhibitor noBus("unix:path=/nonexistent/corvane-test-bus");
  beginAndEndTwo(noBus);
  // The machine's own system bus, with or without logind behind it.
  LogindIdleInhibitor system;
  beginAndEndTwo(system);
}

// A private bus daemon with a stand-in for logind that answers Inhibit with
// the write end of a pipe; the read end sees a hang-up once every copy of
// the inhibitor descriptor is closed.
class PrivateBusTest : public ::testing::Test {
 protected:
  // Bus addresses carry only a few bytes as they are; the others (a space, a
  // non-ASCII letter of the folder) as %XX.
  static std::string escapedForAddress(const std::string& value) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string escaped;
    // The bytes are read as unsigned because a negative char would be out of range for isalnum and
    // would give a negative index into kHex. A space, 0x20, becomes "%20", and the byte 0xC3
    // becomes "%c3".
    for (const unsigned char c : value) {
      if (std::isalnum(c) != 0 || std::strchr("-_/.\\*", c) != nullptr) {
        escaped += static_cast<char>(c);
      } else {
        escaped += '%';
        escaped += kHex[c >> 4];
        escaped += kHex[c & 15];
      }
    }
    return escaped;
  }

  // The configuration has to be complete on disk before the daemon starts; the temporary stream
  // closes at the end of its statement, which sees to that. A skip or a fatal failure here keeps
  // the test body from running, but TearDown still runs and has to cope with a fixture that is
  // only partly set up.
  void SetUp() override {
    if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
    address_ = "unix:path=" + escapedForAddress(folder_ + "/bus");
    std::ofstream(folder_ + "/bus.conf") << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>custom</type>
  <listen>)" << address_ << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    startDaemon();
  }

  void TearDown() override {
    stopFakeLogind();
    // The guard matters: daemon_ is -1 until a daemon is spawned, and kill with -1 would signal
    // every process this user may signal.
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      waitpid(daemon_, nullptr, 0);
    }
  }

  void startDaemon() {
    int pipeFds[2];
    // Both ends are close-on-exec, so the daemon keeps only the copy that adddup2 puts on its
    // standard output.
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // It complains about resource limits it may not raise; nothing to see.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string config = "--config-file=" + folder_ + "/bus.conf";
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(config.c_str()),
                    const_cast<char*>("--nofork"), const_cast<char*>("--nopidfile"),
                    const_cast<char*>("--print-address"), nullptr};
    const int spawned = posix_spawn(&daemon_, "/usr/bin/dbus-daemon", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // With our own write end closed, a daemon that dies early gives end of file and the read below
    // returns 0. Left open, the read would block for ever.
    close(pipeFds[1]);
    ASSERT_EQ(spawned, 0);
    // The daemon prints its address once it listens.
    char buffer[512];
    const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
    close(pipeFds[0]);
    ASSERT_GT(got, 0) << "dbus-daemon did not start";
  }

  // Runs on the logind thread. Returning 0 leaves a message unhandled, so sd-bus deals with any
  // other call itself.
  static int onInhibit(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* self = static_cast<PrivateBusTest*>(userdata);
    if (!sd_bus_message_is_method_call(message, "org.freedesktop.login1.Manager", "Inhibit")) return 0;
    const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
    if (sd_bus_message_read(message, "ssss", &what, &who, &why, &mode) < 0) return -EINVAL;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return -errno;
    {
      // The test thread reads the requests while this thread may still be running. The strings are
      // copied into the vector because the pointers belong to the message.
      std::lock_guard lock(self->mutex_);
      self->requests_.push_back({what, who, why, mode});
      self->inhibitorReadEnds_.emplace_back(ends[0]);
    }
    const int replied = sd_bus_reply_method_return(message, "h", ends[1]);
    // The reply carries its own duplicate of the descriptor. Our copy must go, or the read end
    // would never see a hang-up however many activities were ended.
    close(ends[1]);
    return replied;
  }

  void startFakeLogind() {
    sd_bus* raw = nullptr;
    ASSERT_GE(sd_bus_new(&raw), 0);
    // Stored before the next checks, so that stopFakeLogind frees the connection even if one of
    // them fails.
    logindBus_ = raw;
    ASSERT_GE(sd_bus_set_address(raw, address_.c_str()), 0);
    ASSERT_GE(sd_bus_set_bus_client(raw, 1), 0);
    ASSERT_GE(sd_bus_start(raw), 0);
    ASSERT_GE(sd_bus_add_object(raw, nullptr, "/org/freedesktop/login1", &PrivateBusTest::onInhibit, this), 0);
    ASSERT_GE(sd_bus_request_name(raw, "org.freedesktop.login1", 0), 0);
    // The object and the name are in place before the thread starts, so a client finds the service
    // at once. From here until the join only this thread may use the connection, as sd-bus
    // connections are not made for use from several threads.
    logindThread_ = std::thread([this] {
      while (!stop_) {
        const int processed = sd_bus_process(logindBus_, nullptr);
        if (processed > 0) continue;
        if (processed < 0) break;
        // The wait is in microseconds, so the thread looks at stop_ again after 50 ms at most when
        // the bus is quiet.
        sd_bus_wait(logindBus_, 50'000);
      }
    });
  }

  void stopFakeLogind() {
    stop_ = true;
    // Join first, then close: the thread uses the connection until it leaves its loop. In tests
    // that never started the thread, both steps are skipped.
    if (logindThread_.joinable()) logindThread_.join();
    if (logindBus_) sd_bus_flush_close_unref(logindBus_);
    logindBus_ = nullptr;
  }

  // True when every writer of the pipe behind inhibitor `index` is closed.
  bool released(std::size_t index, int waitMilliseconds) {
    pollfd watch{inhibitorReadEnds_.at(index).get(), POLLIN, 0};
    // POLLHUP is reported without being asked for. Checking it, and not just the count, tells a
    // closed pipe from one with data to read.
    return poll(&watch, 1, waitMilliseconds) == 1 && (watch.revents & POLLHUP) != 0;
  }

  corvane::testing::ScratchDir scratch_;
  // Must stay below scratch_: members are initialised in the order of declaration, and this one
  // reads scratch_.
  std::string folder_ = scratch_.path();
  std::string address_;
  pid_t daemon_ = -1;
  sd_bus* logindBus_ = nullptr;
  std::thread logindThread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::vector<std::string>> requests_;
  // Filled together with requests_, so the same index means the same Inhibit call in both.
  std::vector<UniqueFd> inhibitorReadEnds_;
};

TEST_F(PrivateBusTest, BusWithoutLogindGivesTokensThatHoldNothing) {
  LogindIdleInhibitor inhibitor(address_);
  beginAndEndTwo(inhibitor);
}

TEST_F(PrivateBusTest, HoldsTheIdleInhibitorFromBeginUntilEnd) {
  startFakeLogind();
  LogindIdleInhibitor inhibitor(address_);
  const auto server = inhibitor.begin(activity_options::userInitiated, "Corvane Helper IPC socket server");
  const auto other = inhibitor.begin(activity_options::idleSystemSleepDisabled, "other");
  ASSERT_TRUE(server && other);
  {
    std::lock_guard lock(mutex_);
    // The requests are compared with no wait, so begin has to return only after logind has
    // received its call.
    ASSERT_EQ(requests_, (std::vector<std::vector<std::string>>{
                             {"idle", "CorvaneHelper", "Corvane Helper IPC socket server", "block"},
                             {"idle", "CorvaneHelper", "other", "block"},
                         }));
  }
  // A wait of 0 asks for the state right now; the longer waits below are only upper limits and end
  // as soon as the hang-up arrives.
  EXPECT_FALSE(released(0, 0));
  EXPECT_FALSE(released(1, 0));

  inhibitor.end(*server);
  // The bus daemon may close its own copy a moment after forwarding it.
  EXPECT_TRUE(released(0, 10'000));
  EXPECT_FALSE(released(1, 0)) << "ending one activity keeps the other";
  inhibitor.end(*other);
  EXPECT_TRUE(released(1, 10'000));
}

TEST_F(PrivateBusTest, ActivityThatAllowsIdleSleepTakesNoInhibitor) {
  startFakeLogind();
  LogindIdleInhibitor inhibitor(address_);
  // Only the idle-sleep bit is cleared. The caller still gets a token that it must be able to end,
  // but no request may reach logind.
  const auto token = inhibitor.begin(activity_options::userInitiated & ~activity_options::idleSystemSleepDisabled,
                                     "background");
  ASSERT_TRUE(token);
  inhibitor.end(*token);
  std::lock_guard lock(mutex_);
  EXPECT_TRUE(requests_.empty());
}

}  // namespace
}  // namespace corvane::platform
