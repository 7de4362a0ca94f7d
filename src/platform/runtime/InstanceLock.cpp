/*
 * Claims a folder for one process: it opens the folder privately, opens the lock file inside it
 * and takes an exclusive flock without waiting. Each failed step ends the claim with its reason,
 * and a lock already held is reported apart from the other failures.
 */
#include "platform/runtime/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "platform/fs/PrivateFolder.h"

namespace corvane::platform {

std::variant<UniqueFd, InstanceHeldElsewhere, InstanceLockUnavailable> claimInstance(const std::string& folder) {
  auto opened = openPrivateFolder(folder);
  if (!opened) {
    const FolderProblem& problem = opened.error();
    switch (problem.kind) {
      case FolderProblem::Kind::SymbolicLink:
        return InstanceLockUnavailable{folder + " is a symbolic link"};
      case FolderProblem::Kind::ForeignOwner:
        return InstanceLockUnavailable{folder + " belongs to uid " + std::to_string(problem.owner)};
      case FolderProblem::Kind::CannotCreate:
        return InstanceLockUnavailable{folder + ": " + problem.description};
    }
  }
  const UniqueFd& dir = *opened;
  // Opened relative to the folder's descriptor, so the path is not resolved a second time. The
  // flock belongs to the open file description: without O_CLOEXEC a program started from here
  // would inherit it and could keep it held after this process ends.
  UniqueFd lock(::openat(dir.get(), kInstanceLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  if (!lock) return InstanceLockUnavailable{folder + "/" + kInstanceLockName + ": " + std::strerror(errno)};
  while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return InstanceHeldElsewhere{};
    return InstanceLockUnavailable{folder + "/" + kInstanceLockName + ": " + std::strerror(errno)};
  }
  return lock;
}

}  // namespace corvane::platform
