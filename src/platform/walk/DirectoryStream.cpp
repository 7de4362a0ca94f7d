/*
 * Lists folders through descriptors and opens them for such listings. DirectoryStream wraps
 * readdir and hands out one entry at a time, while someNameEndsWith reads raw kernel records and
 * stops at the first match. The open functions return either an owned descriptor or an errno
 * value, and that descriptor can be moved into a DirectoryStream.
 */
#include "platform/walk/DirectoryStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/fs/SystemPath.h"

namespace corvane::platform {

DirectoryStream::DirectoryStream(UniqueFd folder) {
  if (!folder) {
    error_ = EBADF;
    return;
  }
  // A failed fdopendir leaves the descriptor with the caller, so folder gives it up only after
  // success.
  dir_ = ::fdopendir(folder.get());
  if (dir_ == nullptr) {
    error_ = errno ? errno : EIO;
    return;
  }
  folder.release();  // now owned by dir_
}

// The source is left without a folder: its next() gives none and its destructor closes nothing.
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
    // readdir returns null both at the end and on failure, and leaves errno alone at the end.
    // Clearing it first makes error_ 0 for a complete listing.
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
  // Opening "." gives a separate read position; a dup of folderFd would share its offset and could
  // start part-way through.
  return DirectoryStream(UniqueFd(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
}

Result<bool, int> someNameEndsWith(int folderFd, std::span<const std::string_view> suffixes) {
  UniqueFd folder(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return errno ? errno : EIO;
  // A folder of 10,000 entries comes in a handful of reads.
  constexpr std::size_t kBatchBytes = 128 * 1024;
  thread_local std::unique_ptr<char[]> buffer;
  if (!buffer) buffer = std::make_unique<char[]>(kBatchBytes);
  for (;;) {
    const ssize_t count = ::getdents64(folder.get(), buffer.get(), kBatchBytes);
    if (count == 0) return false;
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (ssize_t offset = 0; offset < count;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.get() + offset);
      // Records vary in length, so d_reclen leads to the next one.
      offset += entry->d_reclen;
      const std::string_view name(entry->d_name);
      if (std::any_of(suffixes.begin(), suffixes.end(),
                      [&](std::string_view suffix) { return name.ends_with(suffix); }))
        return true;
    }
  }
}

OpenedFolder openFolderAt(int folderFd, const std::string& name, const EntryStatus& expected) {
  if (const int error = pathTextError(name)) return error;
  UniqueFd fd(::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (!fd) return errno ? errno : EIO;
  // The status is read from the opened descriptor, so replacing the name afterwards cannot change
  // which folder is compared with expected.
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
