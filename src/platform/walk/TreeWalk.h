// A walk over everything below a held folder descriptor, parents before
// children, on an explicit stack: no link is followed, every folder is
// entered through the entry that was just examined. Depth is bounded by
// memory, not by descriptors: below the first few levels a folder's
// descriptor is closed while its sub-folders are walked, and on the way
// back it is opened again through ".." and accepted only when it is still
// the folder that was examined (device and inode), else again from the
// nearest folder still held, by name, level by level.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/fs/EntryStatus.h"

namespace corvane::platform {

struct TreeEntry {
  int folderFd;  // the folder that holds the entry, open during the call
  const std::string& name;
  const std::string& path;  // the walk's folder path, "/" and the path below it
  // Read without following a link; null only when the options let the
  // listing's type stand for an entry that is no folder.
  const EntryStatus* status;
  unsigned char type;  // the listing's DT_* type, DT_UNKNOWN when not given
  std::size_t depth;   // 1 for the entries of the walked folder
};

enum class WalkStep { proceed, skipChildren, stop };

struct TreeWalkOptions {
  // Folders of another mounted file system are reported, never entered.
  bool stayOnMount = false;
  // Entries the listing already names as something other than a folder are
  // reported without reading their status (status is null then).
  bool listedTypeSuffices = false;
};

struct TreeWalkCallbacks {
  std::function<WalkStep(const TreeEntry&)> entry;
  // An entry whose status cannot be read, a folder that cannot be opened
  // (ESTALE: it is no longer the entry examined) or listed, or one that
  // cannot be found again on the way back (ESTALE; the rest of it is not
  // walked). The path names the entry or the folder; vanished entries
  // arrive with ENOENT.
  std::function<WalkStep(const std::string& path, int error)> failure;
  // Optional: a folder the walk entered, once everything below it was
  // visited; folderFd holds it. Not called for the walked folder itself.
  std::function<WalkStep(const TreeEntry&)> leave;
};

// Walks below the folder (the folder itself is not reported). Returns false
// when a callback stopped the walk.
bool walkTree(int folderFd, const std::string& folderPath, const EntryStatus& folderStatus,
              const TreeWalkOptions& options, const TreeWalkCallbacks& callbacks);

}  // namespace corvane::platform
