// Listing a folder by path, the way the file manager lists one: links to
// folders are followed, hidden entries included. Injectable, so tests can
// see which folders a request lists.
#pragma once

#include <dirent.h>

#include <string>
#include <vector>

namespace corvane::platform {

struct FolderListing {
  struct Entry {
    std::string name;
    unsigned char type = DT_UNKNOWN;  // d_type, DT_UNKNOWN when not given
  };
  std::vector<Entry> entries;  // "." and ".." left out
  int error = 0;               // errno of the open or the read; 0 on success
};

class FolderLister {
 public:
  virtual ~FolderLister() = default;
  virtual FolderListing list(const std::string& folder) const = 0;
};

const FolderLister& systemFolderLister();

}  // namespace corvane::platform
