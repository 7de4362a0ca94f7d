// The allocated size of everything below a held folder, walked on the shared
// pool. Each thread walks its part depth first through descriptors (openat
// and fstatat on names from the listing, no paths) and hands a sub-folder to
// a thread that waits for work. The total is a sum and the flag a
// conjunction, so the result does not depend on how the work was split.
// Each thread holds a few descriptors whatever the depth: below its first
// levels a folder is closed while its sub-folders are walked and opened
// again through "..", accepted only when it is still the same folder.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/fs/EntryStatus.h"

namespace corvane::platform {

struct FolderSize {
  std::int64_t bytes = 0;  // saturates at the largest signed 64-bit value
  bool complete = true;    // every entry was examined and every folder listed
  friend bool operator==(const FolderSize&, const FolderSize&) = default;
};

inline constexpr std::size_t kNoListingDepthLimit = std::numeric_limits<std::size_t>::max();

// Entries deeper than the depth limit: folders there are not listed (other
// entries there still count), or no entry at all may be there.
enum class PastDepthLimit { foldersUnlisted, nothingAllowed };

// Sums the allocated bytes (st_blocks x 512) of every entry below the folder
// that is neither a folder nor a symbolic link, at any depth; links are
// never followed and hard links count once per link. The folder's own
// entries are at depth 1. What cannot be examined or listed, and what the
// depth limit leaves out, counts 0 and clears `complete`.
FolderSize measureFolder(int folderFd, std::size_t listingDepthLimit = kNoListingDepthLimit,
                         PastDepthLimit past = PastDepthLimit::foldersUnlisted);

// The bytes alone, for the sizes that need no flag.
inline std::int64_t allocatedSizeBelow(int folderFd) { return measureFolder(folderFd).bytes; }
// The same below the folder a path names, a link to one followed; 0 when it
// cannot be opened.
std::int64_t allocatedSizeBelow(const std::string& folderPath);

// The bytes the entry's own blocks take (st_blocks x 512), a link's included.
inline std::int64_t blockBytes(const struct stat& status) {
  return status.st_blocks > 0 ? static_cast<std::int64_t>(status.st_blocks) * 512 : 0;
}
inline std::int64_t blockBytes(const EntryStatus& status) { return static_cast<std::int64_t>(status.blocks) * 512; }

}  // namespace corvane::platform
