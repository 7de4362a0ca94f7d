/*
 * Wraps open and fstatat so that a text holding a NUL byte is refused before the kernel sees it.
 * The openers report through errno, while the status call returns the error, with 0 for success.
 */
#include "platform/fs/SystemPath.h"

#include <fcntl.h>

#include <cerrno>

namespace corvane::platform {

int pathTextError(std::string_view text) { return text.find('\0') == std::string_view::npos ? 0 : EINVAL; }

// Other errors, such as EACCES, leave open whether an entry exists and so give false.
bool namesNoFile(int error) { return error == ENOENT || error == EINVAL; }

UniqueFd openPath(const std::string& path, int flags, mode_t mode) {
  if (const int error = pathTextError(path)) {
    errno = error;
    return UniqueFd();
  }
  return UniqueFd(::open(path.c_str(), flags, mode));
}

UniqueFd openPath(const std::string& path, const OpenOptions& options) {
  int flags = (options.handleOnly ? O_PATH : O_RDONLY) | O_CLOEXEC | O_NOCTTY;
  if (options.folder) flags |= O_DIRECTORY;
  if (options.finalLink == FollowLinks::no) flags |= O_NOFOLLOW;
  if (options.nonBlocking) flags |= O_NONBLOCK;
  return openPath(path, flags);
}

int statPath(const std::string& path, struct stat& status, FollowLinks follow) {
  if (const int error = pathTextError(path)) return error;
  const int flags = follow == FollowLinks::no ? AT_SYMLINK_NOFOLLOW : 0;
  if (::fstatat(AT_FDCWD, path.c_str(), &status, flags) != 0) return errno ? errno : EIO;
  return 0;
}

// On a failed look-up *isFolder is left untouched. With FollowLinks::no, a link to a folder
// reports false there.
bool itemExists(const std::string& path, FollowLinks follow, bool* isFolder) {
  struct stat status {};
  if (statPath(path, status, follow) != 0) return false;
  if (isFolder) *isFolder = S_ISDIR(status.st_mode);
  return true;
}

}  // namespace corvane::platform
