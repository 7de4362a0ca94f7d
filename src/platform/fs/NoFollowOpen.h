// Opening folders and files one name at a time below a held folder, never
// through a symbolic link, and reading a file by offset. The calls behind
// the guards that must judge exactly the item they then read or move.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

#include "platform/fs/EntryStatus.h"
#include "platform/fs/UniqueFd.h"

namespace corvane::platform {

// realpath(3): the absolute path with every link resolved; none when some
// component does not exist or cannot be read.
std::optional<std::string> realPath(const std::string& path);

// Opens name in the folder (AT_FDCWD for a plain path) read-only as a
// folder, never through a link: O_RDONLY|O_NOFOLLOW|O_DIRECTORY|O_CLOEXEC.
OpenedFolder openFolderNoFollow(int folderFd, const std::string& name);

// Opens name in the folder read-only without following a final link and
// without waiting (a FIFO opens at once): O_RDONLY|O_NONBLOCK|O_NOFOLLOW|
// O_CLOEXEC.
OpenedFolder openFileNoFollow(int folderFd, const std::string& name);

// Lets reads of a regular file opened non-blocking wait for data again (a few
// network and user-space file systems honour O_NONBLOCK on files).
bool allowBlockingReads(int fd);

// Tells the kernel how the file will be read: from start to end (more
// read-ahead), or in a few separate places (none); hints only.
void adviseSequentialReading(int fd);
void adviseScatteredReading(int fd);
// Asks the kernel to start reading the whole file into the cache now, so
// that the reads that follow soon find it there; a hint only.
void adviseReadingSoon(int fd);

// pread(2): bytes read (0 at the end of the file) or -errno.
ssize_t readAt(int fd, void* buffer, std::size_t size, off_t offset);

// The folder that holds a held folder, through its "..", only when it is
// still `expected` (else ESTALE): the way back up a walk that let go of the
// parent's descriptor.
OpenedFolder openParentFolder(int folderFd, const EntryStatus& expected);

}  // namespace corvane::platform
