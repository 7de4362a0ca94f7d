// Path texts at the door to the kernel. A system call reads a path as a C
// string, which ends at the first NUL byte, so a text holding one would have
// the call act on another place than the text that was judged. Every
// platform call that hands a path or an entry name to the kernel asks here
// first and refuses such a text with EINVAL; code above the platform layer
// reaches the file system only through those calls.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/fs/EntryStatus.h"
#include "platform/fs/UniqueFd.h"

namespace corvane::platform {

// 0 when the text reaches the kernel as it stands; EINVAL when it holds a
// NUL byte and so names no file.
int pathTextError(std::string_view text);

// A look-up that failed with `error` found nothing under the text: no such
// entry, or a name that cannot exist (a refused text, or one the file system
// cannot hold).
bool namesNoFile(int error);

// open(2) of a path text; an invalid descriptor with errno set on failure.
UniqueFd openPath(const std::string& path, int flags, mode_t mode = 0);

// How a path is opened for reading, in words rather than open(2) flags. The
// descriptor never outlives an exec and never becomes a controlling terminal.
struct OpenOptions {
  bool folder = false;  // only a folder opens (O_DIRECTORY)
  // Only a place for *at calls and status reads; nothing can be read
  // through it (O_PATH).
  bool handleOnly = false;
  FollowLinks finalLink = FollowLinks::yes;  // no: a final link fails (O_NOFOLLOW)
  bool nonBlocking = false;  // a FIFO opens at once instead of waiting (O_NONBLOCK)
};
UniqueFd openPath(const std::string& path, const OpenOptions& options);

// fstatat(2) of a path text (AT_FDCWD); 0 or the errno.
int statPath(const std::string& path, struct stat& status, FollowLinks follow);

// The file manager's existence test: whether the path names an entry (a
// final link followed or not). A text holding a NUL byte names none.
// *isFolder, when asked for, tells whether the entry found is a folder.
bool itemExists(const std::string& path, FollowLinks follow, bool* isFolder = nullptr);

}  // namespace corvane::platform
