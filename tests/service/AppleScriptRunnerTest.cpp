/*
 * Puts small shell scripts in the place of osascript and checks how their exit status and standard
 * error become an error number and a message. Each test writes or names the runner, sets it in the
 * environment the fixture shares with the service, and only then runs a script. The later tests
 * cover the time limit and a runner that cannot start.
 */
#include <gtest/gtest.h>

#include "service/DeletionServiceFixture.h"

namespace corvane::service {
namespace {

class AppleScriptRunner : public DeletionServiceTest {
 protected:
  AppleScriptResult runWith(const std::string& body, const std::string& script = "tell app \"Finder\" to beep") {
    const std::string tool = scratch / "osascript";
    testing::writeFile(tool, "#!/bin/sh\n" + body + "\n");
    ::chmod(tool.c_str(), 0755);
    environment.tools.osascript = tool;
    return service().runAppleScript(script, 180);
  }
};

TEST_F(AppleScriptRunner, ReadsTheScriptsErrorNumberFromItsMessage) {
  // The number must stand in parentheses at the end, after surrounding white space is cut: "error
  // (42) " gives 42, while "(12) x" falls back to exit status 5. A number beyond 64 bits falls
  // back too. Exit status 0 means no error, whatever was printed.
  const struct {
    std::string body;
    std::int64_t number;
    std::optional<std::string> message;
  } cases[] = {
      {"echo 'noise' >&2; exit 0", 0, std::nullopt},
      {"printf '  execution error: Finder got an error (-1728)\\n\\n' >&2; exit 1", -1728,
       "execution error: Finder got an error (-1728)"},
      {"echo 'error (42) ' >&2; exit 1", 42, "error (42)"},
      {"echo 'no number here' >&2; exit 7", 7, "no number here"},
      {"echo 'too big (99999999999999999999)' >&2; exit 6", 6, "too big (99999999999999999999)"},
      {"echo 'not at the end (12) x' >&2; exit 5", 5, "not at the end (12) x"},
      {"exit 4", 4, "Finder error"},
      {"printf '\\377\\376 (3)' >&2; exit 2", 2, "Finder error"},  // not UTF-8: counts as empty
  };
  for (const auto& c : cases) {
    const auto result = runWith(c.body);
    EXPECT_EQ(result.errorNumber, c.number) << c.body;
    EXPECT_EQ(result.message, c.message) << c.body;
  }
}

TEST_F(AppleScriptRunner, PassesTheScriptAsOneArgument) {
  // The runner exits with 9 unless it gets exactly two arguments, so a script that passed through
  // a shell, which would act on its quotes and $(c), fails here.
  const auto result = runWith("[ \"$1\" = -e ] && [ \"$2\" = 'a \"b\"; $(c)' ] && [ $# -eq 2 ] || exit 9",
                              "a \"b\"; $(c)");
  EXPECT_EQ(result.errorNumber, 0);
  EXPECT_FALSE(result.message);
}

TEST_F(AppleScriptRunner, StopsAScriptAtItsTimeLimit) {
  const std::string tool = scratch / "osascript";
  // With exec, sleep takes over the shell's process, so the signal at the limit ends the sleep
  // itself and leaves no child behind.
  testing::writeFile(tool, "#!/bin/sh\nexec sleep 30\n");
  ::chmod(tool.c_str(), 0755);
  environment.tools.osascript = tool;
  const auto result = service().runAppleScript("delay 30", 0.1);
  EXPECT_EQ(result.errorNumber, SIGTERM);
  EXPECT_EQ(result.message, "Finder error");
}

TEST_F(AppleScriptRunner, ARunnerThatCannotStartGivesMinusOne) {
  environment.tools.osascript = scratch / "no-such-runner";
  auto result = service().runAppleScript("beep", 1);
  EXPECT_EQ(result.errorNumber, -1);
  ASSERT_TRUE(result.message);
  EXPECT_TRUE(result.message->starts_with("osascript did not start: ")) << *result.message;

  // The production runner path does not exist on Linux.
  if (!testing::exists("/usr/bin/osascript")) {
    DeletionService production(DeletionService::Environment::system());
    result = production.runAppleScript("beep", 1);
    EXPECT_EQ(result.errorNumber, -1);
    EXPECT_TRUE(result.message->starts_with("osascript did not start: "));
  }
}

}  // namespace
}  // namespace corvane::service
