/*
 * Writes small shell scripts into a scratch folder, starts them through runSubprocess and checks
 * the status, both output streams, the ending signal and the start error. A test builds the script
 * with tool, fills a SubprocessRequest and reads the result from run. Since run reports a failed
 * start as a test failure, the test that expects one calls runSubprocess directly.
 */
#include "platform/process/Subprocess.h"

#include <gtest/gtest.h>

#include "support/DeletionFixtures.h"

namespace corvane::platform {
namespace {

using testing::ScratchDir;

std::string tool(const ScratchDir& scratch, const std::string& name, const std::string& body) {
  const std::string path = scratch / name;
  testing::writeFile(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// ADD_FAILURE does not stop the test, so after a failed start the caller goes on with a default
// result.
SubprocessResult run(SubprocessRequest request) {
  auto outcome = runSubprocess(request);
  if (!outcome) {
    ADD_FAILURE() << outcome.error().description;
    return {};
  }
  return std::move(outcome).value();
}

TEST(Subprocess, PassesArgumentsWithoutAShellAndDrainsBothPipes) {
  ScratchDir scratch;
  SubprocessRequest request;
  // A megabyte on each pipe: reading only one of them would block the child.
  request.executable = tool(scratch, "talk",
                            "printf '%s|' \"$@\"; head -c 1048576 /dev/zero | tr '\\0' o; "
                            "head -c 1048576 /dev/zero | tr '\\0' e >&2; exit 3");
  // printf repeats its format for each argument, so the output begins with all three, each
  // followed by a bar. A shell in between would split at the semicolon and replace $(id) with its
  // output.
  request.arguments = {"-e", "a b; rm -rf /nonexistent-corvane", "$(id)"};
  request.captureStandardOutput = true;
  request.captureStandardError = true;
  const auto result = run(request);
  EXPECT_EQ(result.status, 3);
  EXPECT_FALSE(result.endedBySignal);
  EXPECT_TRUE(result.standardOutput.starts_with("-e|a b; rm -rf /nonexistent-corvane|$(id)|"));
  EXPECT_EQ(result.standardOutput.size(), std::string("-e|a b; rm -rf /nonexistent-corvane|$(id)|").size() + (1 << 20));
  EXPECT_EQ(result.standardError, std::string(1 << 20, 'e'));
}

TEST(Subprocess, ClosesInheritedDescriptors) {
  ScratchDir scratch;
  // Without O_CLOEXEC this descriptor survives exec, so a child that did not close it would list
  // one number more.
  const int leaked = ::open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY);  // no O_CLOEXEC
  SubprocessRequest request;
  request.executable = tool(scratch, "fds", "ls /proc/self/fd");
  request.captureStandardOutput = true;
  const auto result = run(request);
  ::close(leaked);
  // 0, 1, 2 and the descriptor ls opens to list the folder.
  EXPECT_EQ(result.standardOutput, "0\n1\n2\n3\n");
}

TEST(Subprocess, TerminatesAtTheTimeLimitAndKillsWhatIgnoresIt) {
  ScratchDir scratch;
  SubprocessRequest request;
  // exec puts sleep in the shell's own process, so SIGTERM ends the process that was started and
  // leaves no sleep behind.
  request.executable = tool(scratch, "sleepy", "exec sleep 30");
  request.timeLimit = std::chrono::milliseconds(100);
  auto result = run(request);
  EXPECT_TRUE(result.timedOut);
  EXPECT_TRUE(result.endedBySignal);
  EXPECT_EQ(result.status, SIGTERM);

  request.executable = tool(scratch, "stubborn", "trap '' TERM; while :; do sleep 0.05; done");
  // Long enough for the shell to set its trap before the limit, even on a
  // busy machine.
  request.timeLimit = std::chrono::seconds(2);
  // SIGTERM is ignored at two seconds, so SIGKILL has to follow 100 ms later.
  request.killGrace = std::chrono::milliseconds(100);
  result = run(request);
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.status, SIGKILL);
}

TEST(Subprocess, AMissingOrRelativeExecutableFailsToStart) {
  for (const char* executable : {"/nonexistent/corvane-tool", "relative/tool", ""}) {
    SubprocessRequest request;
    request.executable = executable;
    auto outcome = runSubprocess(request);
    ASSERT_FALSE(outcome) << executable;
    EXPECT_EQ(outcome.error().underlyingErrno, ENOENT);
  }
}

}  // namespace
}  // namespace corvane::platform
