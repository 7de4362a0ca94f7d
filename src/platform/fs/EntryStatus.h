// The status of one directory entry read with statx, relative to a held
// folder descriptor: what the walkers compare between check and act.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Result.h"

namespace corvane::platform {

struct EntryStatus {
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;
  uid_t owner = 0;
  std::uint64_t size = 0;    // logical length
  std::uint64_t blocks = 0;  // 512-byte blocks allocated
  std::uint64_t mountId = 0;  // 0 when the kernel does not report it
  std::uint64_t attributes = 0;  // STATX_ATTR_* bits the file system reported
  std::uint64_t attributesMask = 0;
  std::uint64_t linkCount = 0;
  struct Time {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    friend bool operator==(const Time&, const Time&) = default;
  };
  Time modified;  // last change of the contents
  Time changed;   // last change of the contents or the status
  std::optional<Time> birth;  // when the file system keeps it

  bool isDirectory() const;
  bool isSymlink() const;
  bool isRegular() const;
  bool isSocket() const;
  // Same file: device and inode equal.
  bool sameFile(const EntryStatus& other) const {
    return device == other.device && inode == other.inode;
  }
  // Same file with the same length and modification time: nothing written
  // to it since the other status was read (as far as the times tell).
  bool sameContents(const EntryStatus& other) const {
    return sameFile(other) && size == other.size && modified == other.modified;
  }
  // Same mounted file system: device and, where both are known, mount.
  bool sameMount(const EntryStatus& other) const {
    return device == other.device && (mountId == 0 || other.mountId == 0 || mountId == other.mountId);
  }
};

// The file-type bits of a mode (S_IFMT), and whether such bits name a
// regular file.
mode_t fileTypeOf(mode_t mode);
bool isRegularFileType(mode_t type);

enum class FollowLinks { no, yes };

// The folder descriptor that stands for plain paths in the *at calls
// (AT_FDCWD): a relative name is taken from the working folder.
inline constexpr int kWorkingFolder = -100;

// statx of name inside the folder (AT_FDCWD for plain paths); an empty name
// reads the descriptor itself. Never triggers an automount. A name holding a
// NUL byte is refused (EINVAL, see SystemPath.h). The errno on failure.
Result<EntryStatus, int> statEntry(int folderFd, const std::string& name, FollowLinks follow);

// statEntry of a plain path; an empty text names no file (ENOENT).
Result<EntryStatus, int> statEntry(const std::string& path, FollowLinks follow);

}  // namespace corvane::platform
