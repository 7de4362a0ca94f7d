/*
 * Opens entries relative to a folder descriptor through one openat wrapper, where the flags each
 * caller passes decide how a final link, a FIFO or a non-folder is met. Failures travel as errno
 * values inside the result. The parent opener also compares identities before it hands its
 * descriptor out.
 */
#include "platform/fs/NoFollowOpen.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/fs/SystemPath.h"

namespace corvane::platform {

namespace {

OpenedFolder openWith(int folderFd, const std::string& name, int flags) {
  if (const int error = pathTextError(name)) return error;
  UniqueFd fd(::openat(folderFd, name.c_str(), flags));
  // EIO stands in for a zero errno, so a failure cannot carry the value that means success.
  if (!fd) return errno ? errno : EIO;
  return OpenedFolder(std::move(fd));
}

}  // namespace

std::optional<std::string> realPath(const std::string& path) {
  if (pathTextError(path)) return std::nullopt;
  // Given a null buffer, realpath allocates the result with malloc, hence free as the deleter.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

OpenedFolder openFolderNoFollow(int folderFd, const std::string& name) {
  return openWith(folderFd, name, O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
}

OpenedFolder openFileNoFollow(int folderFd, const std::string& name) {
  return openWith(folderFd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
}

bool allowBlockingReads(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  // F_SETFL replaces the whole set of status flags, so the others are read first and written back.
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

void adviseSequentialReading(int fd) { ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); }

void adviseScatteredReading(int fd) { ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM); }

void adviseReadingSoon(int fd) { ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED); }

ssize_t readAt(int fd, void* buffer, std::size_t size, off_t offset) {
  const ssize_t count = ::pread(fd, buffer, size, offset);
  // An interrupted read is not retried here; the caller gets -EINTR.
  if (count < 0) return -(errno ? errno : EIO);
  return count;
}

// Opens ".." first and judges the opened descriptor, so the folder compared is the folder returned
// even if the tree is moved meanwhile.
OpenedFolder openParentFolder(int folderFd, const EntryStatus& expected) {
  OpenedFolder parent = openWith(folderFd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!parent) return parent;
  const auto opened = statEntry(parent->get(), "", FollowLinks::no);
  if (!opened) return opened.error();
  if (!opened->sameFile(expected)) return ESTALE;
  return parent;
}

}  // namespace corvane::platform
