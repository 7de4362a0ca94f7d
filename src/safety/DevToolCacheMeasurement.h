// The size of a developer tool's cache folder: a strict measurement that gives
// up on anything it cannot read, and a lighter one that counts what it can
// and says whether it saw everything. Both walk the tree the same way.
#pragma once

#include <cstdint>
#include <string>

#include "records/DevToolCacheMeasurement.h"

namespace corvane::safety {

using records::DevToolCacheMeasurement;

// What the lighter walk found below one path.
struct AllocatedSize {
  std::int64_t bytes = 0;
  bool complete = false;  // every item below was measured
  bool isFolder = false;
  bool missing = false;   // the top-level item does not exist
  friend bool operator==(const AllocatedSize&, const AllocatedSize&) = default;
};

// A tree deeper than this is not measured.
inline constexpr int kDevToolCacheMaximumDepth = 96;

// The strict measurement of one requested path: allocated bytes below it
// (links count 0, folders themselves 0), measured only when every item below
// can be read and none lies kDevToolCacheMaximumDepth levels down or deeper.
// Never fails: every problem becomes the state.
DevToolCacheMeasurement measureDevToolCache(const std::string& path);

// The lighter walk: allocated bytes from one listing per folder and a status
// read per item the listing does not already name a folder or a link; what
// cannot be read counts 0 and clears the complete flag.
AllocatedSize measureAllocatedSize(const std::string& path, int depth);

}  // namespace corvane::safety
