// The socket server in-process, with a scripted signing layer: the peer check
// step by step, the restart back-off, the bound path and the encode failure.
#include "socket/SocketServerService.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/ipc/LocalSocket.h"
#include "platform/fs/UniqueFd.h"
#include "common/HelperLog.h"
#include "support/FakeCodeSigning.h"
#include "support/RecordingProcessActivity.h"
#include "support/TestFiles.h"

namespace corvane::socket {
namespace {

using corvane::testing::FakeCodeSigning;
using corvane::testing::ScratchDir;
using platform::LogLevel;

// Sends a request the way the main application does; gives the reply bytes.
std::string roundTrip(const std::string& socketPath, std::string_view request) {
  const platform::UniqueFd fd = platform::connectLocalSocket(socketPath);
  // A marker instead of an empty string, because the tests read "" as a client that was turned
  // away without a reply.
  if (!fd) return "<connect failed>";
  (void)::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
  ::shutdown(fd.get(), SHUT_WR);
  std::string reply;
  char buffer[4096];
  // Ends at 0, when the server has closed its side, or at -1 on an error. Whatever arrived before
  // that is returned, so a reply may come in several pieces.
  for (ssize_t n; (n = ::recv(fd.get(), buffer, sizeof(buffer), 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
  return reply;
}

// Puts a capturing sink in place of the helper log's own for the life of the object and then
// restores the previous one. The sink is global to the process, so two of these must end in the
// reverse order of their start.
class CapturedLog {
 public:
  CapturedLog() : previous_(common::HelperLog::setSink(sink_)) {}
  ~CapturedLog() { common::HelperLog::setSink(previous_); }
  platform::CapturingLogSink& operator*() { return *sink_; }
  platform::CapturingLogSink* operator->() { return sink_.get(); }

  std::vector<std::string> errors() const {
    std::vector<std::string> texts;
    for (const auto& record : sink_->records())
      if (record.level == LogLevel::Error) texts.push_back(record.text);
    return texts;
  }

 private:
  // Must stay declared before previous_: members are initialised in this order, and the
  // initialiser of previous_ hands sink_ to setSink. The other way round it would pass a pointer
  // not yet constructed.
  std::shared_ptr<platform::CapturingLogSink> sink_ = std::make_shared<platform::CapturingLogSink>();
  std::shared_ptr<platform::LogSink> previous_;
};

class ServerFixture : public ::testing::Test {
 protected:
  SocketServerDependencies dependencies() {
    SocketServerDependencies deps;
    deps.codeSigning = &signing;
    deps.activity = &activity;
    deps.mainQueue = &mainQueue;
    deps.notifications = &notifications;
    // The path is computed now and captured by value, so the function does not refer back to the
    // fixture.
    deps.socketPath = [path = dir / "container/socket"] { return path; };
    return deps;
  }

  // Starts a server and waits until it listens.
  std::unique_ptr<SocketServerService> startServer(SocketServerDependencies deps) {
    auto server = std::make_unique<SocketServerService>(std::move(deps));
    server->start();
    // Polls up to 500 times 10 ms, about 5 s, since listening begins some time after start()
    // returns. The check below is an EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    for (int i = 0; i < 500 && !server->isRunning(); ++i) ::usleep(10000);
    EXPECT_TRUE(server->isRunning());
    return server;
  }

  ScratchDir dir;
  CapturedLog log;
  FakeCodeSigning signing;
  corvane::testing::RecordingProcessActivity activity;
  platform::ThreadMainQueue mainQueue;
  platform::NotificationCenter notifications;
};

using Json = nlohmann::json;

// Each row breaks one thing in an otherwise acceptable script, or the reading of the peer token,
// and expects exactly one error line. A check that carried on after its first failure would log a
// second line and fail the comparison.
TEST_F(ServerFixture, PeerCheckRefusesAtTheFirstFailingStepAndWritesNothing) {
  struct Row {
    const char* name;
    std::function<void(FakeCodeSigning::Script&)> script;
    std::optional<int> peerTokenError;
    std::string logLine;
  };
  // A question mark in an expected line stands for a value that is absent or not text. The 107 is
  // ENOTCONN on Linux. The last row only adds a letter to the accepted identifier, so comparing by
  // prefix would let it in.
  const std::vector<Row> rows = {
      {"own code missing", [](auto& s) { s.self.present = false; }, {},
       "Socket: Helper has no Team ID \u2014 all clients refused"},
      {"own team missing", [](auto& s) { s.self.information = Json{{"identifier", "x"}}; }, {},
       "Socket: Helper has no Team ID \u2014 all clients refused"},
      {"own team not text", [](auto& s) { s.self.information["teamid"] = 7; }, {},
       "Socket: Helper has no Team ID \u2014 all clients refused"},
      {"no peer token", [](auto&) {}, ENOTCONN, "Socket: no peer token (107) \u2014 client refused"},
      {"peer code missing", [](auto& s) { s.guest.present = false; }, {},
       "Socket: client code not found \u2014 refused"},
      {"signature invalid", [](auto& s) { s.guest.valid = false; }, {},
       "Socket: client signature is not valid \u2014 refused"},
      {"no static code", [](auto& s) { s.guest.hasStaticCode = false; }, {}, "Socket: client ? team ? \u2014 refused"},
      {"identifier not text", [](auto& s) { s.guest.information["identifier"] = Json::array(); }, {},
       "Socket: client ? team TEAMID0001 \u2014 refused"},
      {"no team", [](auto& s) { s.guest.information.erase("teamid"); }, {},
       "Socket: client com.corvane.zav team ? \u2014 refused"},
      {"other team", [](auto& s) { s.guest.information["teamid"] = "TEAMID0002"; }, {},
       "Socket: client com.corvane.zav team TEAMID0002 \u2014 refused"},
      {"other identifier", [](auto& s) { s.guest.information["identifier"] = "com.corvane.zavx"; }, {},
       "Socket: client com.corvane.zavx team TEAMID0001 \u2014 refused"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh script for each row, so one row's damage does not carry over into the next.
    FakeCodeSigning::Script script;
    row.script(script);
    signing.setScript(script);
    log->clear();
    auto deps = dependencies();
    // Without an error in the row, the default reader stays in place and the token comes from the
    // real connection.
    if (row.peerTokenError)
      deps.readPeerToken = [error = *row.peerTokenError](int) { return platform::Result<platform::PeerToken, int>(error); };
    auto server = startServer(std::move(deps));

    EXPECT_EQ(roundTrip(dir / "container/socket", R"({"command":"ping"})"), "");
    // Read as soon as the connection has closed, so this also relies on the refusal being logged
    // before the close.
    EXPECT_EQ(log.errors(), std::vector<std::string>{row.logLine});
  }
}

TEST_F(ServerFixture, AdmittedClientIsAnsweredAndAnnouncedOnceOnTheMainQueue) {
  std::atomic<int> announced{0};
  std::atomic<bool> onMainQueue{true};
  std::thread::id mainQueueThread;
  // Learns which thread runs the queue's tasks by asking from inside one. The drain makes sure the
  // id is written before the observer compares against it.
  mainQueue.post([&] { mainQueueThread = std::this_thread::get_id(); });
  mainQueue.drain();
  notifications.addObserver("CorvaneHelper.clientConnected", [&] {
    if (std::this_thread::get_id() != mainQueueThread) onMainQueue = false;
    ++announced;
  });
  auto server = startServer(dependencies());

  EXPECT_EQ(roundTrip(dir / "container/socket", R"({"command":"ping"})"), R"({"success":{"pong":true}})");
  EXPECT_EQ(roundTrip(dir / "container/socket", R"({"command":"x"})"), R"({"error":"Unknown command: x"})");
  server->stop();
  // Announcements still waiting in the queue have to run before the counter is read.
  mainQueue.drain();
  // One for each connection: the client with the unknown command was admitted too, so it counts.
  EXPECT_EQ(announced, 2);
  EXPECT_TRUE(onMainQueue);
  EXPECT_TRUE(log.errors().empty());
  EXPECT_TRUE(log->contains(LogLevel::Info, "socket", "Socket server listening: " + (dir / "container/socket")));
}

TEST_F(ServerFixture, ListeningHoldsTheActivityAndStartTwiceChangesNothing) {
  auto server = startServer(dependencies());
  // A second start on a running server. The single activity below and the single listening line at
  // the end show that it opened nothing new.
  server->start();
  EXPECT_EQ(roundTrip(dir / "container/socket", R"({"command":"ping"})"), R"({"success":{"pong":true}})");
  ASSERT_EQ(activity.calls().size(), 1u);
  EXPECT_EQ(activity.calls()[0].options, 0xFFFFFFu);
  EXPECT_EQ(activity.calls()[0].reason, "Corvane Helper IPC socket server");
  EXPECT_EQ(activity.active().size(), 1u);

  server->stop();
  EXPECT_TRUE(activity.active().empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "container/socket"));
  int listening = 0;
  // starts_with gives a bool, which adds 1 for each matching record.
  for (const auto& record : log->records()) listening += record.text.starts_with("Socket server listening: ");
  EXPECT_EQ(listening, 1);
}

TEST_F(ServerFixture, LongSocketPathIsBoundInsideItsFolderAndNothingOutsideIsTouched) {
  // A folder whose path alone is longer than a socket address can hold.
  const std::string folder = dir.path() + "/" + std::string(120, 'f');
  const std::string path = folder + "/socket";
  // What a server that cut the path to 103 bytes would have replaced.
  const std::string cut = path.substr(0, 103);
  // The cut path ends inside the row of f's. With a scratch path of 20 characters it keeps 82 of
  // the 120, as 20 + 1 + 82 = 103, and so names a separate file beside the long folder. Its parent
  // must exist before the file can be written.
  std::filesystem::create_directories(cut.substr(0, cut.rfind('/')));
  std::ofstream(cut) << "sibling";
  auto deps = dependencies();
  deps.socketPath = [path] { return path; };
  auto server = startServer(std::move(deps));

  struct stat info{};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  // The mask removes the file type and keeps the permission and special bits, so the socket must
  // be open to its owner alone, with no special bit set.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(roundTrip(path, R"({"command":"ping"})"), R"({"success":{"pong":true}})");
  EXPECT_TRUE(log->contains(LogLevel::Info, "socket", "Socket server listening: " + path));

  server->stop();
  EXPECT_NE(::stat(path.c_str(), &info), 0);
  std::ifstream sibling(cut);
  // Looked at after the stop, so it covers both the binding and the removal of the socket.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(sibling), {}), "sibling");
}

TEST_F(ServerFixture, ResponseThatCannotBeEncodedBecomesEncodeFailed) {
  auto deps = dependencies();
  deps.handleCommand = [](std::string_view, const Request&) {
    SocketResponse::SuccessPayload payload;
    // JSON has no form for NaN, so this one field makes the whole response impossible to encode,
    // although the handler itself reported success.
    payload.fileIdentities = std::vector<records::FileIdentityIPC>{{"/f", 1, 2, {}, std::nan(""), {}}};
    return SocketResponse::succeed(payload);
  };
  auto server = startServer(std::move(deps));
  EXPECT_EQ(roundTrip(dir / "container/socket", R"({"command":"fileIdentities"})"), R"({"error":"Encode failed"})");
  const auto errors = log.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("Socket: handleClient encode failed: ")) << errors[0];
}

// A large request or response is followed by giving freed memory back, once
// its buffers are gone; a small one is not.
TEST_F(ServerFixture, FreedMemoryGoesBackAfterALargeExchange) {
  struct Row {
    const char* name;
    std::size_t requestPad;
    std::size_t responseBytes;
    int releases;
  };
  // The padding alone reaches the threshold and the surrounding JSON adds a few bytes more, so the
  // large rows lie just above it. Only one direction is large in each, which shows that either is
  // enough.
  const Row rows[] = {
      {"small", 10, 10, 0},
      {"large request", kLargeExchangeBytes, 10, 1},
      {"large response", 10, kLargeExchangeBytes, 1},
  };
  for (const auto& row : rows) {
    // Declared before the server, whose callbacks refer to it and to the row; both must outlive
    // it.
    std::atomic<int> releases{0};
    auto deps = dependencies();
    deps.releaseMemory = [&] { ++releases; };
    deps.handleCommand = [&row](std::string_view, const Request&) {
      SocketResponse::SuccessPayload payload;
      payload.deletedPaths = std::vector<std::string>{std::string(row.responseBytes, 'p')};
      return SocketResponse::succeed(payload);
    };
    auto server = startServer(std::move(deps));
    const std::string request = R"({"command":"x","pad":")" + std::string(row.requestPad, 'x') + R"("})";
    EXPECT_TRUE(roundTrip(dir / "container/socket", request).starts_with(R"({"success":)")) << row.name;
    // The release comes after the reply, on the worker that sent it.
    for (int i = 0; i < 500 && releases < row.releases; ++i) ::usleep(10000);
    server->stop();
    // The small row expects 0 releases, so the wait above ends at once for it. The count is taken
    // only after the server is gone.
    server.reset();
    EXPECT_EQ(releases, row.releases) << row.name;
  }
}

// Steady time that advances only when told: each listening run lasts the next
// of the scripted durations, and each sleep as long as it asks. The server
// thread sleeps while the test thread watches, so the sleeps are guarded.
class ScriptedTime final : public platform::Clock, public platform::Sleeper {
 public:
  // One object serves as both clock and sleeper, so that a pause moves the same time that now()
  // reports. The runs are used up in order; once they are spent, further runs last no time.
  explicit ScriptedTime(std::vector<std::chrono::seconds> runs) : runs_(std::move(runs)) {}
  std::chrono::steady_clock::time_point now() const override {
    std::lock_guard lock(mutex_);
    // The server reads the clock twice per run: as it begins and once its
    // listener is closed.
    if (calls_++ % 2 == 1 && run_ < runs_.size()) now_ += runs_[run_++];
    return now_;
  }
  std::chrono::system_clock::time_point wallNow() const override { return {}; }
  void sleepFor(std::chrono::nanoseconds duration) override {
    // Copied under the lock and called after it is released: the callback stops the server, and if
    // that led back to now() or sleeps() with the mutex still held, the thread would lock it
    // twice.
    std::function<void()> last;
    {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
      now_ += duration;
      // An exact match, so the callback runs once. With stopAfter left at 0 it does not run, as
      // the list already has one entry here.
      if (sleeps_.size() == stopAfter) last = onLastSleep;
    }
    if (last) last();
  }
  std::vector<long> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

  // Set before the server starts.
  std::size_t stopAfter = 0;
  std::function<void()> onLastSleep;

 private:
  // Mutable, with the counters below, because now() is const in the interface yet moves the script
  // forward.
  mutable std::mutex mutex_;
  std::vector<long> sleeps_;
  std::vector<std::chrono::seconds> runs_;
  mutable std::size_t run_ = 0;
  mutable std::size_t calls_ = 0;
  mutable std::chrono::steady_clock::time_point now_{};
};

TEST_F(ServerFixture, FailedRunsRestartAfterDoublingPausesThatResetAfterALongRun) {
  using std::chrono::seconds;
  // The folder cannot be made: a file stands where it should be.
  std::ofstream(dir / "blocked") << "file";
  // The eighth run lasts 61 s and the others none, so the eighth pause is the one that falls back
  // to 1 s. The tenth run has no entry and lasts no time.
  ScriptedTime time({seconds(0), seconds(0), seconds(0), seconds(0), seconds(0), seconds(0), seconds(0),
                     seconds(61), seconds(0)});
  auto deps = dependencies();
  deps.socketPath = [path = dir / "blocked/socket"] { return path; };
  deps.clock = &time;
  deps.sleeper = &time;
  SocketServerService server(std::move(deps));
  time.stopAfter = 10;
  time.onLastSleep = [&] { server.stop(); };
  server.start();
  while (time.sleeps().size() < 10) ::usleep(1000);
  // The tenth pause is recorded before its callback runs, so this call may overlap the stop made
  // on the server thread; stop() has to bear both.
  server.stop();

  // The pauses double from 1 to 16 and are then held at 30 instead of 32. After the long run the
  // doubling begins again.
  EXPECT_EQ(time.sleeps(), (std::vector<long>{1, 2, 4, 8, 16, 30, 30, 1, 2, 4}));
  const auto errors = log.errors();
  // Each failed run logs two errors, the cause and then the restart, so the restart lines have odd
  // indexes.
  ASSERT_GE(errors.size(), 4u);
  EXPECT_TRUE(errors[0].starts_with("Socket: failed to create dir " + (dir / "blocked") + ": ")) << errors[0];
  EXPECT_EQ(errors[1], "Socket: server stopped unexpectedly, restart in 1 s");
  EXPECT_EQ(errors[3], "Socket: server stopped unexpectedly, restart in 2 s");
}

// A reader the kernel gives no descriptors to cannot take slow clients: the
// server says why, makes no socket and tries again later, as it does for any
// other set-up failure; nothing is thrown.
TEST_F(ServerFixture, AReaderWithoutItsDescriptorsKeepsTheServerFromListening) {
  using std::chrono::seconds;
  ScriptedTime time({seconds(0), seconds(0), seconds(0), seconds(0)});
  auto deps = dependencies();
  deps.clock = &time;
  deps.sleeper = &time;
  // No client gets this far, and without a signing layer the constructor
  // makes no virtual call, whose check under the sanitizers needs a
  // descriptor of its own.
  deps.codeSigning = nullptr;

  // No descriptor can be made while the server is built: the limit is the
  // lowest free number.
  const int lowestFree = ::dup(STDIN_FILENO);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  // Descriptor numbers must lie below the limit. If 0 to 4 are open, dup gives 5, and a limit of 5
  // leaves no number for a new one. Only the soft limit is lowered, so it can be raised again
  // without special rights.
  lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  auto server = std::make_unique<SocketServerService>(std::move(deps));
  // Restored before start(), so the failures that follow come from what the constructor could not
  // get, not from a limit still in force.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

  time.stopAfter = 2;
  time.onLastSleep = [&] { server->stop(); };
  server->start();
  while (time.sleeps().size() < 2) ::usleep(1000);
  server->stop();
  EXPECT_FALSE(server->isRunning());
  EXPECT_FALSE(std::filesystem::exists(dir / "container/socket"));
  server.reset();

  const auto errors = log.errors();
  ASSERT_GE(errors.size(), 3u);
  EXPECT_EQ(errors[0], "Socket: the request reader cannot start");
  EXPECT_EQ(errors[1], "Socket: server stopped unexpectedly, restart in 1 s");
  // The same cause again on the second run, although descriptors were available by then: the
  // restart does not bring the reader back.
  EXPECT_EQ(errors[2], "Socket: the request reader cannot start");
}

}  // namespace
}  // namespace corvane::socket
