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
  if (const int error = pathTextError(name)) return error;
  UniqueFd fd(::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (!fd) return errno ? errno : EIO;
  const auto opened = statEntry(fd.get(), "", FollowLinks::no);
  if (!opened) return opened.error();
  if (!opened->sameFile(expected)) return ESTALE;
  return OpenedFolder(std::move(fd));
}

OpenedFolder openFolder(const std::string& path) {
  UniqueFd fd = openPath(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (!fd) return errno ? errno : EIO;
  return OpenedFolder(std::move(fd));
}

}  // namespace corvane::platform
