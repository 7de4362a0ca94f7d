// Listing a folder by path, the way the file manager lists one: links to
// folders are followed, hidden entries included. Injectable, so tests can
// see which folders a request lists.
#pragma once

#include <dirent.h>

#include <string>
#include <vector>

#include "platform/Result.h"

namespace corvane::platform {

struct FolderEntry {
  std::string name;
  unsigned char type = DT_UNKNOWN;  // d_type, DT_UNKNOWN when not given
};

// The entries, "." and ".." left out, or the errno of the open or the read.
using FolderListing = Result<std::vector<FolderEntry>, int>;

class FolderLister {
 public:
  virtual ~FolderLister() = default;
  virtual FolderListing list(const std::string& folder) const = 0;
};

const FolderLister& systemFolderLister();

}  // namespace corvane::platform
