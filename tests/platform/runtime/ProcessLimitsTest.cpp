/*
 * Checks in a forked child that raiseOpenFileLimit lifts the soft descriptor limit to the hard one
 * and that a second call changes nothing. The child reports through its exit code: 9 for a failed
 * setup, 1 or 2 for the call that went wrong.
 */
#include "platform/runtime/ProcessLimits.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::platform {
namespace {

// In a child, so that the test process keeps its own limits.
TEST(ProcessLimits, RaisesTheSoftDescriptorLimitToTheHardOne) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < 64) ::_exit(9);
    // Below the hard limit, which is at least 64 here, so there is something to raise.
    limit.rlim_cur = 32;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(9);
    raiseOpenFileLimit();
    rlimit raised{};
    if (::getrlimit(RLIMIT_NOFILE, &raised) != 0 || raised.rlim_cur != limit.rlim_max) ::_exit(1);
    raiseOpenFileLimit();  // already there: nothing changes
    if (::getrlimit(RLIMIT_NOFILE, &raised) != 0 || raised.rlim_cur != limit.rlim_max) ::_exit(2);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace corvane::platform
