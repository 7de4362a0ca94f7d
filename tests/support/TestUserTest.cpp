/*
 * Checks runAsTestUser from the parent's side: the body runs in a forked child, so each test
 * learns what happened there only through the returned number. One test probes identity and file
 * permissions, the other how exit codes, exceptions and signals come back. Both skip when the test
 * user is unavailable.
 */
#include "support/TestUser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/Scratch.h"

namespace corvane::testing {
namespace {

TEST(TestUser, BodyRunsUnprivilegedAndMeetsRealPermissionErrors) {
  CORVANE_SKIP_WITHOUT_TEST_USER();
  // A folder the test user may pass through, holding a file only root may open.
  const std::string folder = makeScratchFolder("corvane-testuser");
  // 0711 lets others traverse the folder; with 0700 the EACCES would come from the folder and the
  // file's own mode would go untested.
  ASSERT_EQ(chmod(folder.c_str(), 0711), 0);
  const std::string secret = folder + "/root-only";
  const int fd = open(secret.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  close(fd);

  const int result = runAsTestUser([&] {
    if (getuid() == 0 || geteuid() == 0) return 1;
    if (getgid() == 0 || getegid() == 0) return 2;
    // A size of 0 asks only for the number of supplementary groups, so no buffer is needed.
    if (getgroups(0, nullptr) != 0) return 3;
    const int opened = open(secret.c_str(), O_RDONLY | O_CLOEXEC);
    if (opened >= 0) return 4;
    return errno == EACCES ? 0 : 5;
  });
  EXPECT_EQ(result, 0) << "1: still root, 2: root group, 3: supplementary groups kept, "
                          "4: opened a root-only file, 5: error other than EACCES";

  std::filesystem::remove_all(folder);
}

TEST(TestUser, ReportsTheChildsExitCodeOrSignal) {
  CORVANE_SKIP_WITHOUT_TEST_USER();
  EXPECT_EQ(runAsTestUser([] { return 0; }), 0);
  EXPECT_EQ(runAsTestUser([] { return 7; }), 7);
  EXPECT_EQ(runAsTestUser([]() -> int { throw 1; }), kTestUserBodyThrew);
  // SIGTERM is 15, so the parent sees 143; the return after raise is not reached.
  EXPECT_EQ(runAsTestUser([] { std::raise(SIGTERM); return 0; }), 128 + SIGTERM);
}

}  // namespace
}  // namespace corvane::testing
