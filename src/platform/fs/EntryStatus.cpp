/*
 * Reads file metadata through statx and copies it into EntryStatus, whose type tests then work on
 * the stored mode without another system call. The plain-path statEntry passes through the
 * folder-relative one, and failures come back as errno values.
 */
#include "platform/fs/EntryStatus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

#include "platform/fs/SystemPath.h"

namespace corvane::platform {

static_assert(kWorkingFolder == AT_FDCWD);

bool EntryStatus::isDirectory() const { return S_ISDIR(mode); }
bool EntryStatus::isSymlink() const { return S_ISLNK(mode); }
bool EntryStatus::isRegular() const { return S_ISREG(mode); }
bool EntryStatus::isSocket() const { return S_ISSOCK(mode); }
mode_t fileTypeOf(mode_t mode) { return mode & S_IFMT; }
bool isRegularFileType(mode_t type) { return type == S_IFREG; }

Result<EntryStatus, int> statEntry(int folderFd, const std::string& name, FollowLinks follow) {
  // Checked first because c_str() would end at an embedded NUL and statx would read a different,
  // shorter name.
  if (const int error = pathTextError(name)) return error;
  int flags = AT_NO_AUTOMOUNT;
  if (follow == FollowLinks::no) flags |= AT_SYMLINK_NOFOLLOW;
  if (name.empty()) flags |= AT_EMPTY_PATH;
  struct statx data{};
  if (::statx(folderFd, name.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME | STATX_MNT_ID, &data) != 0)
    return errno ? errno : EIO;
  EntryStatus s;
  s.device = makedev(data.stx_dev_major, data.stx_dev_minor);
  s.inode = data.stx_ino;
  s.mode = data.stx_mode;
  s.owner = data.stx_uid;
  s.size = data.stx_size;
  s.blocks = data.stx_blocks;
  // Zero makes sameMount compare devices alone.
  s.mountId = (data.stx_mask & STATX_MNT_ID) ? data.stx_mnt_id : 0;
  s.attributes = data.stx_attributes;
  s.attributesMask = data.stx_attributes_mask;
  s.linkCount = data.stx_nlink;
  s.modified = {data.stx_mtime.tv_sec, data.stx_mtime.tv_nsec};
  s.changed = {data.stx_ctime.tv_sec, data.stx_ctime.tv_nsec};
  // Without the mask test, a missing birth time would read as 1970.
  if (data.stx_mask & STATX_BTIME) s.birth = EntryStatus::Time{data.stx_btime.tv_sec, data.stx_btime.tv_nsec};
  return s;
}

Result<EntryStatus, int> statEntry(const std::string& path, FollowLinks follow) {
  // An empty name would otherwise set AT_EMPTY_PATH and report the working folder itself.
  if (path.empty()) return ENOENT;
  return statEntry(AT_FDCWD, path, follow);
}

}  // namespace corvane::platform
