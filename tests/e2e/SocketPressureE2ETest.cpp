// The real helper under pressure: idle and trickling clients, thousands of
// open connections, termination signals, a second instance, and container
// folders that are not what they seem.
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "menubar/model/SummaryPayload.h"
#include "platform/ipc/LocalSocket.h"
#include "platform/fs/UniqueFd.h"
#include "support/HelperSandbox.h"
#include "support/OpenCounter.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPing = R"({"command":"ping"})";
constexpr const char* kPong = R"({"success":{"pong":true}})";
// A ceiling far below the 60-second request deadline: a ping that waits for
// a starved worker would wait that long.
const std::vector<std::string> kWithinTenSeconds = {"--deadline-ms", "10000"};

// Waits up to a ceiling for a condition.
template <class Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 3000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return condition();
}

std::string logLine(const std::string& category, const std::string& level, const std::string& text) {
  return "com.halvorsent.CorvaneHelper[" + category + "] " + level + ": " + text;
}

// The helper's last lines, for a failure message.
std::string lastLines(const BackgroundProcess& process) {
  const auto lines = process.stderrLines();
  std::string text;
  for (std::size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i) text += "\n  " + lines[i];
  return text;
}

// Signed connections that the helper has admitted and that send nothing
// (or trickle), held open by a client process.
std::unique_ptr<BackgroundProcess> holdConnections(const HelperSandbox& sandbox, int count, bool trickle) {
  std::vector<std::string> args{"--socket", sandbox.socketPath(), "--hold", std::to_string(count)};
  if (trickle) args.push_back("--trickle");
  auto holder = std::make_unique<BackgroundProcess>(sandbox.client(), args, sandbox.environment());
  if (!holder->waitForLine("holding " + std::to_string(count), 60000))
    throw std::runtime_error("the held connections were not made");
  return holder;
}

TEST(SocketPressureE2E, SilentAndTricklingClientsDoNotDelayAReadyOne) {
  HelperSandbox sandbox;
  sandbox.start();
  const auto holder = holdConnections(sandbox, 64, true);
  const auto reply = sandbox.send(kPing, kWithinTenSeconds);
  EXPECT_EQ(reply.exitCode, 0) << reply.err;
  EXPECT_EQ(reply.out, kPong);
}

TEST(SocketPressureE2E, ThousandsOfIdleConnectionsAboveTheSoftLimitStillLeaveRoom) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max < 4096) GTEST_SKIP() << "the hard open-file limit is " << limit.rlim_max;
  HelperSandbox sandbox(HelperSandbox::Options{.openFileSoftLimit = 1024});
  sandbox.start();
  const auto holder = holdConnections(sandbox, 2000, false);
  const auto reply = sandbox.send(kPing, kWithinTenSeconds);
  EXPECT_EQ(reply.exitCode, 0) << reply.err;
  EXPECT_EQ(reply.out, kPong);
  for (const auto& line : sandbox.helper().stderrLines()) EXPECT_EQ(line.find("refused"), std::string::npos) << line;
}

TEST(SocketPressureE2E, TerminationSignalsEndTheHelperAndRemoveBothSockets) {
  for (const int signal : {SIGTERM, SIGINT}) {
    HelperSandbox sandbox(HelperSandbox::Options{.runtimeDir = true});
    sandbox.start();
    ASSERT_TRUE(eventually([&] { return fs::exists(sandbox.linkChannelPath()); }));
    ASSERT_TRUE(fs::exists(sandbox.socketPath()));
    ::kill(sandbox.helper().pid(), signal);
    // Ended through its main loop, not by the signal (a leak report of the
    // sanitizer builds at exit may still make the code non-zero).
    const int code = sandbox.helper().waitForExit(60000);
    EXPECT_GE(code, 0) << signal << lastLines(sandbox.helper());
    EXPECT_LT(code, 128) << signal << lastLines(sandbox.helper());
    EXPECT_FALSE(fs::exists(sandbox.socketPath())) << signal;
    EXPECT_FALSE(fs::exists(sandbox.linkChannelPath())) << signal;
  }
}

TEST(SocketPressureE2E, OfTwoHelpersStartedTogetherExactlyOneServes) {
  for (const bool runtimeDir : {false, true}) {
    HelperSandbox sandbox(HelperSandbox::Options{.runtimeDir = runtimeDir});
    auto first = sandbox.launchHelper();
    auto second = sandbox.launchHelper();
    const std::string listening = logLine("socket", "info", "Socket server listening: " + sandbox.socketPath());
    // One ends by itself; the other listens and keeps running.
    int firstExit = -1, secondExit = -1;
    for (int waited = 0; waited < 60000 && firstExit < 0 && secondExit < 0; waited += 50) {
      firstExit = first->waitForExit(25);
      secondExit = second->waitForExit(25);
    }
    ASSERT_TRUE((firstExit < 0) != (secondExit < 0)) << "runtime dir " << runtimeDir;
    auto& loser = firstExit >= 0 ? *first : *second;
    auto& winner = firstExit >= 0 ? *second : *first;
    EXPECT_EQ(firstExit >= 0 ? firstExit : secondExit, 0);
    EXPECT_TRUE(loser.waitForLine("Another instance is running", 1000));
    for (const auto& line : loser.stderrLines()) EXPECT_NE(line, listening);
    EXPECT_TRUE(winner.waitForLine(listening, 60000));
    EXPECT_EQ(sandbox.send(kPing, kWithinTenSeconds).out, kPong);
    EXPECT_EQ(winner.waitForExit(0), -1);  // still serving
  }
}

// One helper runs per group container: two containers in one session (the
// same runtime folder) each get their own helper, socket and link channel,
// and a second start for one of them hands its links to that one alone.
TEST(SocketPressureE2E, HelpersOfTwoContainersInOneSessionBothServe) {
  HelperSandbox first(HelperSandbox::Options{.runtimeDir = true});
  HelperSandbox second;
  second.addEnvironment("XDG_RUNTIME_DIR=" + first.runtimeDir());
  first.start();
  second.start();  // throws when it does not listen
  EXPECT_EQ(first.send(kPing, kWithinTenSeconds).out, kPong);
  EXPECT_EQ(second.send(kPing, kWithinTenSeconds).out, kPong);
  EXPECT_EQ(first.helper().waitForExit(0), -1) << lastLines(first.helper());
  EXPECT_EQ(second.helper().waitForExit(0), -1) << lastLines(second.helper());
  for (auto* sandbox : {&first, &second})
    for (const auto& line : sandbox->helper().stderrLines())
      EXPECT_EQ(line.find("Another instance is running"), std::string::npos) << line;

  // Both channels live in the shared runtime folder, one per container.
  const std::string secondChannel = first.runtimeDir() + "/corvanehelper/" +
                                    fs::path(second.linkChannelPath()).filename().string();
  EXPECT_NE(first.linkChannelPath(), secondChannel);
  ASSERT_TRUE(eventually([&] { return fs::exists(first.linkChannelPath()) && fs::exists(secondChannel); }));

  // A start for the second container finds its running helper.
  auto again = second.launchHelper();
  EXPECT_EQ(again->waitForExit(60000), 0) << lastLines(*again);
  EXPECT_TRUE(again->waitForLine("Another instance is running", 1000)) << lastLines(*again);
  EXPECT_EQ(first.send(kPing, kWithinTenSeconds).out, kPong);
  EXPECT_EQ(second.send(kPing, kWithinTenSeconds).out, kPong);
}

TEST(SocketPressureE2E, AContainerThatIsALinkIsRefusedAndItsTargetLeftAlone) {
  HelperSandbox sandbox;
  const std::string target = sandbox.root() + "/elsewhere";
  fs::create_directories(target);
  ::chmod(target.c_str(), 0755);
  fs::create_directory_symlink(target, sandbox.container());
  auto helper = sandbox.launchHelper();
  EXPECT_TRUE(helper->waitForLine(
      logLine("socket", "error", "Socket: dir " + sandbox.container() + " is a symbolic link \u2014 refused"), 60000));
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  EXPECT_TRUE(fs::is_empty(target));
}

TEST(SocketPressureE2E, ALongContainerPathKeepsTheSocketInsideAndLeavesTheCutNameAlone) {
  HelperSandbox sandbox(HelperSandbox::Options{.containerName = std::string(110, 'c')});
  const std::string cut = sandbox.socketPath().substr(0, 103);
  std::ofstream(cut) << "sibling";
  sandbox.start();
  EXPECT_EQ(sandbox.send(kPing).out, kPong);
  struct stat info {};
  ASSERT_EQ(::stat(sandbox.socketPath().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  std::ifstream sibling(cut);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(sibling), {}), "sibling");
}

TEST(SocketPressureE2E, ASenderTricklingIntoTheLinkChannelDoesNotHoldUpTheTray) {
  HelperSandbox sandbox(HelperSandbox::Options{.runtimeDir = true});
  const std::string summary = sandbox.container() + "/" + std::string(menubar::kSummaryFileName);
  fs::create_directories(sandbox.container());
  std::ofstream(summary) << "{}";
  sandbox.start();
  ASSERT_TRUE(eventually([&] { return fs::exists(sandbox.linkChannelPath()); }));

  platform::UniqueFd trickler = platform::connectLocalSocket(sandbox.linkChannelPath());
  ASSERT_TRUE(trickler);
  std::atomic<bool> stop{false};
  std::jthread sender([&] {
    for (const char byte : std::string("corvanehelper://setup")) {
      if (stop) return;
      (void)::send(trickler.get(), &byte, 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // An admitted client makes the tray refresh, which reads the summary file;
  // the trickler is still sending while that happens.
  OpenCounter counter(summary);
  EXPECT_EQ(sandbox.send(kPing, kWithinTenSeconds).out, kPong);
  EXPECT_GE(counter.opensUntilQuietFor(std::chrono::milliseconds(1500)), 1);
  stop = true;
}

TEST(AdmissionRaceE2E, AProgramThatExecsASignedOneAfterConnectingNeverGetsAReply) {
  HelperSandbox sandbox;
  sandbox.start();
  int replies = 0;
  for (int attempt = 0; attempt < 200; ++attempt) {
    // Odd attempts keep the connection open in the signed program as well.
    const auto result = runProgram(CORVANE_FORK_EXEC_RACE_BINARY,
                                   {sandbox.socketPath(), sandbox.client(), attempt % 2 ? "1" : "0"},
                                   sandbox.environment());
    ASSERT_NE(result.out.find_first_of("rn"), std::string::npos) << result.err;
    replies += result.out.find("reply") != std::string::npos;
  }
  EXPECT_EQ(replies, 0);
  // How many of them had passed the check at the accept (it depends on
  // timing): the check before the work refused those.
  int refusedLate = 0;
  for (const auto& line : sandbox.helper().stderrLines())
    refusedLate += line == logLine("socket", "error", "Socket: client code not found \u2014 refused");
  ::testing::Test::RecordProperty("refusedAfterTheRequest", refusedLate);
  std::cout << "admitted at the accept, refused before the work: " << refusedLate << " of 200\n";
  EXPECT_EQ(sandbox.send(kPing).out, kPong);  // the signed client is still served
}

// The reader is forked after the accept by a child that then ends, so it is
// no descendant of the admitted process when the request is served: it
// started after the accept, and that is enough to find it.
TEST(AdmissionRaceE2E, AReaderThatLeftTheFamilyAfterTheAcceptGetsNoReply) {
  HelperSandbox sandbox;
  sandbox.start();
  for (int attempt = 0; attempt < 5; ++attempt) {
    const auto result = runProgram(CORVANE_LATE_READER_BINARY,
                                   {sandbox.socketPath(), sandbox.client(), std::to_string(sandbox.helper().pid())},
                                   sandbox.environment());
    EXPECT_EQ(result.out, "none\n") << attempt << " " << result.err << lastLines(sandbox.helper());
  }
  EXPECT_TRUE(sandbox.waitForLog("socket", "error", "Socket: client code not found \u2014 refused"));
  EXPECT_EQ(sandbox.send(kPing).out, kPong);  // the signed client is still served
}

}  // namespace
}  // namespace corvane::testing
