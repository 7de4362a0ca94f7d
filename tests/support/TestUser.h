// Runs test code as the unprivileged test user, for tests that need real
// permission errors on machines where the suite runs as root.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace corvane::testing {

inline constexpr std::string_view kTestUserName = CORVANE_TEST_USER;

// Exit codes of the child when it could not become the test user, and when
// the body threw.
inline constexpr int kTestUserSetupFailed = 126;
inline constexpr int kTestUserBodyThrew = 125;

// Why code cannot run as the test user here (not root, or no such user);
// none when it can.
std::optional<std::string> testUserUnavailableReason();
bool testUserAvailable();

// Forks; the child drops every group, takes the test user's gid and uid,
// runs `body` and exits with its result. Gives the child's exit code,
// 128 + the signal when it was killed, or -1 when the user is unavailable
// or the fork failed. Assertions inside `body` do not reach the parent:
// return distinct codes and compare them in the parent.
int runAsTestUser(std::function<int()> body);

struct TestUserIds {
  uid_t uid;
  gid_t gid;
  std::string home;  // as the user database has it
};
std::optional<TestUserIds> testUserIds();

// Makes the test user the owner of the path and of everything below it
// (links themselves, never what they point to).
void giveToTestUser(const std::string& path);

}  // namespace corvane::testing

// Skips the current test, with the reason, when the test user is unavailable.
#define CORVANE_SKIP_WITHOUT_TEST_USER()                                          \
  do {                                                                            \
    if (auto corvaneWhyNot = ::corvane::testing::testUserUnavailableReason())     \
      GTEST_SKIP() << *corvaneWhyNot;                                             \
  } while (false)
