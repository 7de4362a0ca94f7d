#include "platform/walk/DirectoryStream.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/fs/SystemPath.h"

namespace corvane::platform {

DirectoryStream::DirectoryStream(UniqueFd folder) {
  if (!folder) {
    error_ = EBADF;
    return;
  }
  dir_ = ::fdopendir(folder.get());
  if (dir_ == nullptr) {
    error_ = errno ? errno : EIO;
    return;
  }
  folder.release();  // now owned by dir_
}

DirectoryStream::DirectoryStream(DirectoryStream&& other) noexcept
    : dir_(std::exchange(other.dir_, nullptr)), error_(other.error_) {}

DirectoryStream& DirectoryStream::operator=(DirectoryStream&& other) noexcept {
  if (this != &other) {
    if (dir_) ::closedir(dir_);
    dir_ = std::exchange(other.dir_, nullptr);
    error_ = other.error_;
  }
  return *this;
}

DirectoryStream::~DirectoryStream() {
  if (dir_) ::closedir(dir_);
}

int DirectoryStream::fd() const { return dir_ ? ::dirfd(dir_) : -1; }

std::optional<DirectoryStream::Entry> DirectoryStream::next() {
  if (!dir_) return std::nullopt;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir_);
    if (entry == nullptr) {
      error_ = errno;
      return std::nullopt;
    }
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    return Entry{name, entry->d_type};
  }
}

DirectoryStream listAgain(int folderFd) {
  return DirectoryStream(UniqueFd(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
}

OpenedFolder openFolderAt(int folderFd, const std::string& name, const EntryStatus& expected) {
  OpenedFolder result;
  if ((result.error = pathTextError(name))) return result;
  result.fd.reset(::openat(folderFd, name.c_str(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (!result.fd) {
    result.error = errno ? errno : EIO;
    return result;
  }
  const auto opened = statEntry(result.fd.get(), "", FollowLinks::no);
  if (!opened || !opened->sameFile(expected)) {
    result.fd.reset();
    result.error = opened ? ESTALE : opened.error();
  }
  return result;
}

OpenedFolder openFolder(const std::string& path) {
  OpenedFolder result;
  result.fd = openPath(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (!result.fd) result.error = errno ? errno : EIO;
  return result;
}

}  // namespace corvane::platform
