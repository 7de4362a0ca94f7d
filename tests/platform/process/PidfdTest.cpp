#include "platform/process/Pidfd.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fs/UniqueFd.h"

namespace corvane::platform {
namespace {

// The pidfd tells the end of exactly its process, before and after reaping.
TEST(Pidfd, TellsWhenItsProcessHasEnded) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  const UniqueFd pidfd(openPidfd(child));
  ASSERT_TRUE(pidfd);
  EXPECT_FALSE(pidfdExited(pidfd.get()));
  ASSERT_EQ(signalPidfd(pidfd.get(), SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(pidfdExited(pidfd.get()));
}

}  // namespace
}  // namespace corvane::platform
