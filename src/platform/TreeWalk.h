// A walk over everything below a held folder descriptor, parents before
// children, on an explicit stack: no link is followed, every folder is
// entered through the entry that was just examined.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/EntryStatus.h"

namespace corvane::platform {

struct TreeEntry {
  int folderFd;  // the folder that holds the entry
  const std::string& name;
  const std::string& path;  // the walk's folder path, "/" and the path below it
  const EntryStatus& status;  // read without following a link
};

enum class WalkStep { proceed, skipChildren, stop };

struct TreeWalkOptions {
  // Folders of another mounted file system are reported, never entered.
  bool stayOnMount = false;
};

struct TreeWalkCallbacks {
  std::function<WalkStep(const TreeEntry&)> entry;
  // An entry whose status cannot be read, a folder that cannot be opened
  // (ESTALE: it is no longer the entry examined) or listed. The path names
  // the entry or the folder; vanished entries arrive with ENOENT.
  std::function<WalkStep(const std::string& path, int error)> failure;
};

// Walks below the folder (the folder itself is not reported). Returns false
// when a callback stopped the walk.
bool walkTree(int folderFd, const std::string& folderPath, const EntryStatus& folderStatus,
              const TreeWalkOptions& options, const TreeWalkCallbacks& callbacks);

// Allocated bytes (st_blocks x 512) of every entry below the folder that is
// neither a folder nor a symbolic link, at any depth. Links are not followed,
// unreadable parts count 0.
std::int64_t allocatedSizeBelow(int folderFd);

}  // namespace corvane::platform
