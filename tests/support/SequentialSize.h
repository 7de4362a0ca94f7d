// The allocated size of a tree measured the plain way: by path, one entry
// after another, an lstat per entry and a listing per folder. The helper's
// walks split their work over threads and descriptors; whatever the split,
// they must find what this finds.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace corvane::testing {

struct SequentialSize {
  std::int64_t bytes = 0;
  bool complete = true;
  bool isFolder = false;
  bool missing = false;
  friend bool operator==(const SequentialSize&, const SequentialSize&) = default;
};

inline constexpr std::size_t kEveryDepth = std::numeric_limits<std::size_t>::max();

// Everything below the folder: the blocks of what is neither a folder nor a
// link. Its own entries are at depth 1; a folder deeper than
// `listingDepthLimit` is not listed. What cannot be examined or listed
// counts 0 and clears `complete`.
inline SequentialSize sequentialSizeBelow(const std::string& folder, std::size_t listingDepthLimit = kEveryDepth,
                                          std::size_t depth = 0) {
  SequentialSize size{0, true, true, false};
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return {0, false, true, false};
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
      size.complete = false;
    } else if (S_ISDIR(status.st_mode)) {
      const SequentialSize inner = depth + 1 <= listingDepthLimit
                                       ? sequentialSizeBelow(path, listingDepthLimit, depth + 1)
                                       : SequentialSize{0, false, true, false};
      size.bytes += inner.bytes;
      size.complete = size.complete && inner.complete;
    } else if (!S_ISLNK(status.st_mode) && status.st_blocks > 0) {
      size.bytes += static_cast<std::int64_t>(status.st_blocks) * 512;
    }
  }
  ::closedir(listing);
  return size;
}

// A path measured from the top, as "scanPaths" measures each of its paths:
// missing when it is not there, a link 0 bytes, a file its blocks, a folder
// what lies below it down to the depth limit.
inline SequentialSize sequentialMeasure(const std::string& path, std::size_t listingDepthLimit) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    const bool missing = errno == ENOENT || errno == ENOTDIR;
    return {0, missing, false, missing};
  }
  if (S_ISLNK(status.st_mode)) return {0, true, false, false};
  if (!S_ISDIR(status.st_mode))
    return {status.st_blocks > 0 ? static_cast<std::int64_t>(status.st_blocks) * 512 : 0, true, false, false};
  return sequentialSizeBelow(path, listingDepthLimit);
}

}  // namespace corvane::testing
