// The process commands through the real helper, against real processes.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "support/DeletionFixtures.h"
#include "support/HelperSandbox.h"
#include "support/TestUser.h"

namespace corvane::testing {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// A child that spins on one processor until it is killed.
class BusyChild {
 public:
  // Aborts when the spawn fails, because pid_ would stay 0 and the destructor's kill on 0 would
  // signal the test's own process group.
  BusyChild() {
    const char* argv[] = {"sh", "-c", "while :; do :; done", nullptr};
    if (::posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) std::abort();
  }
  // The kill has to come first: the loop never ends by itself, so waiting alone would block. The
  // wait then reaps the child so that no zombie is left.
  ~BusyChild() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};

// A fake application running as the unprivileged test user.
class TestUserChild {
 public:
  // Forks, gives up the test's identity in the child and starts the program there. The parent
  // returns once the child has written to the pipe on its standard output, or the pipe has closed.
  explicit TestUserChild(const std::string& executable) {
    const auto user = testUser();
    if (!user) std::abort();
    uid_ = user->first;
    int fds[2];
    // Both pipe ends close at the exec, but the copy that dup2 puts on descriptor 1 does not
    // inherit the flag and stays open for the program.
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      // Groups go before the user id, since a process that has given up root may no longer change
      // them. Setting the real, effective and saved ids together leaves none to switch back to.
      if (::setgroups(0, nullptr) != 0 || ::setresgid(user->second, user->second, user->second) != 0 ||
          ::setresuid(user->first, user->first, user->first) != 0)
        ::_exit(125);
      ::execl(executable.c_str(), executable.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    // The parent has closed its own write end by now; otherwise the read would never see the end
    // of the pipe if the child exits without writing.
    char buffer[8] = {};
    [[maybe_unused]] auto got = ::read(fds[0], buffer, 6);
    ::close(fds[0]);
  }
  ~TestUserChild() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }
  uid_t uid() const { return uid_; }

 private:
  pid_t pid_ = 0;
  uid_t uid_ = 0;
};

// Works only for direct children of the test: waitpid gives 0 while the child runs, its pid once
// it has ended (which also reaps it), and -1 for a process that is not a child.
bool alive(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

class ProcessCommandsE2E : public ::testing::Test {
 protected:
  void SetUp() override { sandbox.start(); }

  // The ordered type keeps the keys as the helper wrote them, so a comparison of dumps also checks
  // their order.
  ordered_json ask(const json& request) {
    const auto reply = sandbox.send(request.dump());
    EXPECT_EQ(reply.exitCode, 0) << reply.err;
    return ordered_json::parse(reply.out);
  }
  // A reply without a success object gives null here, not an empty array, so comparing with an
  // empty array still tells the two apart.
  ordered_json list(bool includeSystemProcesses) {
    return ask({{"command", "listProcesses"}, {"includeSystemProcesses", includeSystemProcesses}})["success"]
              ["processes"];
  }
  // The result points into the given list, so the caller must keep that list in a variable for as
  // long as it uses the pointer. A temporary is enough only for a null check within the same
  // expression.
  static const ordered_json* find(const ordered_json& processes, pid_t pid) {
    for (const auto& process : processes)
      if (process["pid"] == pid) return &process;
    return nullptr;
  }
  // A missing "ok" counts as false; a "success" that is not an object also fails the test.
  bool ok(const json& request) {
    const auto reply = ask(request);
    EXPECT_TRUE(reply["success"].is_object()) << reply;
    return reply["success"].value("ok", false);
  }
  // A fake application in a bundle; extra Info.plist entries go after the identifier.
  std::string bundle(const std::string& name, const std::string& identifier, const std::string& extra = {}) {
    const std::string path = scratch / ("Apps/" + name + ".app");
    const auto executable = makeBundle(path, identifier);
    writeFile(path + "/Contents/Info.plist", xmlInfoPlist("<string>" + identifier + "</string>" + extra));
    return executable;
  }

  // Members are destroyed in reverse order, so the sandbox goes before the scratch folder.
  ScratchDir scratch;
  HelperSandbox sandbox;
};

TEST_F(ProcessCommandsE2E, ListsProcessesAndReportsSharesFromTheSecondListing) {
  BusyChild busy;
  FakeApp app(bundle("Viewer", "com.example.viewer"));

  const auto first = list(true);
  // A share needs two readings to compare, so the first listing has 0 for every process, even the
  // spinner.
  for (const auto& process : first) EXPECT_EQ(process["cpuUsagePercent"], 0) << process;
  const auto* viewer = find(first, app.pid());
  ASSERT_TRUE(viewer);
  const std::string executable = scratch / "Apps/Viewer.app/Contents/MacOS/Viewer";
  // Comparing the text catches extra, missing and reordered keys. The memory figure varies from
  // run to run, so it is taken from the reply itself and checked separately below.
  EXPECT_EQ(viewer->dump(), ordered_json({{"pid", app.pid()},
                                          {"name", "Viewer"},
                                          {"path", executable},
                                          {"memoryBytes", (*viewer)["memoryBytes"]},
                                          {"cpuUsagePercent", 0},
                                          {"uid", ::getuid()},
                                          {"isSystemProcess", ::getuid() == 0},
                                          {"isProtected", false}})
                                .dump());
  EXPECT_GT((*viewer)["memoryBytes"].get<std::uint64_t>(), 0u);
  ASSERT_TRUE(find(first, sandbox.helper().pid()));
  EXPECT_TRUE((*find(first, sandbox.helper().pid()))["isProtected"].get<bool>());
  ASSERT_TRUE(find(first, 1));
  EXPECT_TRUE((*find(first, 1))["isProtected"].get<bool>());

  for (const auto& process : list(false)) {
    EXPECT_EQ(process["uid"], ::getuid()) << process;
    EXPECT_FALSE(process["isSystemProcess"].get<bool>()) << process;
  }
  if (::getuid() == 0) {
    EXPECT_EQ(list(false), ordered_json::array()) << "everything root runs is system";
  }

  // Lets the spinner use measurable processor time between the two listings.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto second = list(true);
  const auto* spinning = find(second, busy.pid());
  ASSERT_TRUE(spinning);
  // How large a share the spinner gets depends on how busy the machine is;
  // any share at all comes from the second listing.
  EXPECT_GT((*spinning)["cpuUsagePercent"].get<double>(), 0.0) << *spinning;
  // One process can keep several processors busy, so with 8 online the cap is 800. The max keeps
  // it at 100 or more if sysconf returns -1.
  const double cap = 100.0 * std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
  for (const auto& process : second) EXPECT_LE(process["cpuUsagePercent"].get<double>(), cap) << process;
}

TEST_F(ProcessCommandsE2E, ListsProcessesOfOtherUsersOnlyWithSystemProcesses) {
  CORVANE_SKIP_WITHOUT_TEST_USER();
  const std::string executable = scratch / "bin/other";
  fs::create_directories(scratch / "bin");
  fs::copy_file(CORVANE_TEST_APP_BINARY, executable);
  TestUserChild other(executable);

  EXPECT_FALSE(find(list(false), other.pid()));
  const auto all = list(true);
  const auto* listed = find(all, other.pid());
  ASSERT_TRUE(listed);
  EXPECT_EQ((*listed)["uid"], other.uid());
  EXPECT_EQ((*listed)["path"], executable);
  // The process is left out of the short listing because of its owner, although it is not flagged
  // as a system process.
  EXPECT_FALSE((*listed)["isSystemProcess"].get<bool>());
}

TEST_F(ProcessCommandsE2E, TerminateProcessNeedsANumericPid) {
  // 1e12 is numeric but does not fit a 32-bit pid, and gets the same error as a wrong type.
  // 2147483647 still fits, so it belongs to the second group below.
  for (const json& pid : {json("123"), json(nullptr), json::array({1}), json(1e12)}) {
    EXPECT_EQ(sandbox.send(json({{"command", "terminateProcess"}, {"pid", pid}}).dump()).out,
              R"({"error":"terminateProcess requires pid"})")
        << pid;
  }
  EXPECT_EQ(sandbox.send(R"({"command":"terminateProcess","force":true})").out,
            R"({"error":"terminateProcess requires pid"})");
  // Protected, absent or impossible ids: no error text, only ok false.
  for (const json& pid : {json(1), json(sandbox.helper().pid()), json(0), json(-5), json(2147483647), json(true)})
    EXPECT_EQ(sandbox.send(json({{"command", "terminateProcess"}, {"pid", pid}, {"force", true}}).dump()).out,
              R"({"success":{"ok":false}})")
        << pid;
  // The helper was sent its own pid with force above, so this shows that the refusal had no side
  // effect.
  EXPECT_TRUE(alive(sandbox.helper().pid()));
}

TEST_F(ProcessCommandsE2E, TerminateProcessEndsOnlyWhatTheRulesAllow) {
  FakeApp regular(bundle("Viewer", "com.example.viewer"));
  FakeApp stubborn(bundle("Stubborn", "com.example.stubborn"), /*ignoreTerm=*/true);
  FakeApp dock(bundle("Dock", "com.example.dock"));
  // LSUIElement marks an agent without a Dock icon, which is not a regular application.
  FakeApp agent(bundle("Agent", "com.example.agent", "<key>LSUIElement</key><true/>"));
  const std::string plain = scratch / "bin/plain";
  fs::create_directories(scratch / "bin");
  fs::copy_file(CORVANE_TEST_APP_BINARY, plain);
  FakeApp outside(plain);

  // "Dock" is a protected name even for a regular application of ours.
  EXPECT_FALSE(ok({{"command", "terminateProcess"}, {"pid", dock.pid()}, {"force", true}}));
  if (::getuid() == 0) {
    // Everything root runs is system: only regular applications may go.
    EXPECT_FALSE(ok({{"command", "terminateProcess"}, {"pid", agent.pid()}, {"force", true}}));
    EXPECT_FALSE(ok({{"command", "terminateProcess"}, {"pid", outside.pid()}, {"force", true}}));
  }
  // This one wait gives any signal sent above time to act, so the next two checks need none of
  // their own.
  EXPECT_FALSE(dock.endsWithin(std::chrono::milliseconds(200)));
  EXPECT_FALSE(agent.ended());
  EXPECT_FALSE(outside.ended());

  // A fraction is dropped; the request only asks the process to end.
  EXPECT_TRUE(ok({{"command", "terminateProcess"}, {"pid", regular.pid() + 0.9}}));
  EXPECT_TRUE(regular.endsWithin(std::chrono::seconds(10)));
  // True means the request was accepted, not that the process has ended: this one ignores it and
  // keeps running until force is given, here as the number 1.
  EXPECT_TRUE(ok({{"command", "terminateProcess"}, {"pid", stubborn.pid()}}));
  EXPECT_FALSE(stubborn.endsWithin(std::chrono::milliseconds(200)));
  EXPECT_TRUE(ok({{"command", "terminateProcess"}, {"pid", stubborn.pid()}, {"force", 1}}));
  EXPECT_TRUE(stubborn.endsWithin(std::chrono::seconds(10)));
}

TEST_F(ProcessCommandsE2E, TerminateProcessRefusesProcessesOfOtherUsers) {
  CORVANE_SKIP_WITHOUT_TEST_USER();
  const std::string executable = scratch / "bin/other";
  fs::create_directories(scratch / "bin");
  fs::copy_file(CORVANE_TEST_APP_BINARY, executable);
  TestUserChild other(executable);
  EXPECT_FALSE(ok({{"command", "terminateProcess"}, {"pid", other.pid()}, {"force", true}}));
  // A signal sent by mistake needs a moment to take effect; checking at once could miss it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(alive(other.pid()));
}

TEST_F(ProcessCommandsE2E, TerminateAppRefusesProtectedIdentifiersAndEndsEveryInstance) {
  for (const char* request : {R"({"command":"terminateApp","bundleId":""})", R"({"command":"terminateApp"})",
                              R"({"command":"terminateApp","bundleId":7,"force":true})"})
    EXPECT_EQ(sandbox.send(request).out, R"({"error":"terminateApp requires bundleId"})") << request;

  EXPECT_FALSE(ok({{"command", "terminateApp"}, {"bundleId", "com.apple.Finder"}}));
  EXPECT_TRUE(sandbox.helper().waitForLine("[CorvaneHelper] terminateApp refused: com.apple.Finder"));
  // Protection ignores case, unlike the search for running applications further down, which needs
  // the exact spelling.
  EXPECT_FALSE(ok({{"command", "terminateApp"}, {"bundleId", "COM.CORVANE.ZAV"}, {"force", true}}));
  EXPECT_TRUE(sandbox.helper().waitForLine("[CorvaneHelper] terminateApp refused: COM.CORVANE.ZAV"));
  // Nothing to end counts as success.
  EXPECT_TRUE(ok({{"command", "terminateApp"}, {"bundleId", "com.example.not-running"}}));

  const auto executable = bundle("Notes", "com.example.notes");
  FakeApp first(executable);
  FakeApp second(executable, /*ignoreTerm=*/true);
  // Identifiers are matched exactly as sent.
  EXPECT_TRUE(ok({{"command", "terminateApp"}, {"bundleId", "COM.EXAMPLE.NOTES"}}));
  EXPECT_FALSE(first.endsWithin(std::chrono::milliseconds(200)));

  // One request reaches both instances: the first ends, the second ignores it and is left for the
  // forced request.
  EXPECT_TRUE(ok({{"command", "terminateApp"}, {"bundleId", "com.example.notes"}}));
  EXPECT_TRUE(first.endsWithin(std::chrono::seconds(10)));
  EXPECT_FALSE(second.endsWithin(std::chrono::milliseconds(200)));
  EXPECT_TRUE(ok({{"command", "terminateApp"}, {"bundleId", "com.example.notes"}, {"force", true}}));
  EXPECT_TRUE(second.endsWithin(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace corvane::testing
