/*
 * Runs a test body as an unprivileged user in a forked child and reports the outcome as a number.
 * The switch needs root and an existing account whose uid is not 0, which is checked before the
 * fork. The same account lookup gives the owner for file trees handed to that user.
 */
#include "support/TestUser.h"

#include <ftw.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace corvane::testing {

namespace {

// Gives up root for good; false when any step fails or root could be regained.
bool becomeUser(const TestUserIds& ids) {
  // The uid goes last: without root, the groups and the gid could no longer be changed.
  if (setgroups(0, nullptr) != 0 || setgid(ids.gid) != 0 || setuid(ids.uid) != 0) return false;
  // The closing setuid(0) has to fail; if it succeeds, root was not really given up.
  return getuid() == ids.uid && geteuid() == ids.uid && getegid() == ids.gid && setuid(0) != 0;
}

}  // namespace

std::optional<std::string> testUserUnavailableReason() {
  if (geteuid() != 0)
    return "needs root to switch to the unprivileged user \"" + std::string(kTestUserName) + "\"";
  auto ids = testUserIds();
  if (!ids)
    return "test user \"" + std::string(kTestUserName) + "\" does not exist (scripts/test creates it; or: " +
           "useradd --system --no-create-home --shell /usr/sbin/nologin " + std::string(kTestUserName) + ")";
  if (ids->uid == 0) return "test user \"" + std::string(kTestUserName) + "\" is root";
  return std::nullopt;
}

bool testUserAvailable() { return !testUserUnavailableReason(); }

std::optional<TestUserIds> testUserIds() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  const std::string name(kTestUserName);
  if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr)
    return std::nullopt;
  return TestUserIds{entry.pw_uid, entry.pw_gid, entry.pw_dir ? entry.pw_dir : ""};
}

namespace {
// nftw passes no caller data to its callback, so the ids travel through this variable and calls
// must not overlap.
TestUserIds ownerToGive{};
int giveOne(const char* path, const struct stat*, int, FTW*) {
  // A nonzero return stops the walk; lchown changes a link itself, not its target.
  return ::lchown(path, ownerToGive.uid, ownerToGive.gid) == 0 ? 0 : -1;
}
}  // namespace

void giveToTestUser(const std::string& path) {
  const auto ids = testUserIds();
  if (!ids) return;
  ownerToGive = *ids;
  ::nftw(path.c_str(), giveOne, 64, FTW_PHYS);
}

int runAsTestUser(std::function<int()> body) {
  if (!testUserAvailable()) return -1;
  const auto ids = testUserIds();
  if (!ids) return -1;
  // Unflushed output would otherwise be written twice, once by each process.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    int result = kTestUserSetupFailed;
    if (becomeUser(*ids)) {
      try {
        result = body();
      } catch (...) {
        result = kTestUserBodyThrew;
      }
    }
    std::fflush(nullptr);
    // _exit skips the exit handlers and static destructors copied from the parent, hence the flush
    // by hand.
    _exit(result);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child killed by SIGKILL (9) gives 137. A normal exit carries only the low 8 bits of the
  // result.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace corvane::testing
