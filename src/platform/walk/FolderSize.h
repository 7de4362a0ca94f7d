// The allocated size of everything below a held folder, walked on the shared
// pool. Each thread walks its part depth first through descriptors (openat
// and fstatat on names from the listing, no paths) and hands a sub-folder to
// a thread that waits for work. The total is a sum and the flag a
// conjunction, so the result does not depend on how the work was split.
// Each thread holds a few descriptors whatever the depth: below its first
// levels a folder is closed while its sub-folders are walked and opened
// again through "..", accepted only when it is still the same folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace corvane::platform {

struct FolderSize {
  std::int64_t bytes = 0;  // saturates at the largest signed 64-bit value
  bool complete = true;    // every entry was examined and every folder listed
  friend bool operator==(const FolderSize&, const FolderSize&) = default;
};

inline constexpr std::size_t kNoListingDepthLimit = std::numeric_limits<std::size_t>::max();

// Sums the allocated bytes (st_blocks x 512) of every entry below the folder
// that is neither a folder nor a symbolic link, at any depth; links are
// never followed and hard links count once per link. The folder's own
// entries are at depth 1; a folder deeper than listingDepthLimit is not
// listed. What cannot be examined or listed, and such deeper folders, count
// 0 and clear `complete`.
FolderSize measureFolder(int folderFd, std::size_t listingDepthLimit = kNoListingDepthLimit);

// The bytes alone, for the sizes that need no flag.
inline std::int64_t allocatedSizeBelow(int folderFd) { return measureFolder(folderFd).bytes; }

}  // namespace corvane::platform
