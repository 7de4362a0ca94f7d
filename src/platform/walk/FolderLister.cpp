// The folder lister over open(O_DIRECTORY) and readdir.
#include "platform/walk/FolderLister.h"

#include "platform/walk/DirectoryStream.h"

namespace corvane::platform {

namespace {

class SystemFolderLister final : public FolderLister {
 public:
  FolderListing list(const std::string& folder) const override {
    FolderListing listing;
    auto opened = openFolder(folder);
    if (!opened) {
      listing.error = opened.error();
      return listing;
    }
    DirectoryStream stream(std::move(*opened));
    while (auto entry = stream.next()) listing.entries.push_back({std::move(entry->name), entry->type});
    if (stream.error() != 0) {
      listing.entries.clear();
      listing.error = stream.error();
    }
    return listing;
  }
};

}  // namespace

const FolderLister& systemFolderLister() {
  static const SystemFolderLister lister;
  return lister;
}

}  // namespace corvane::platform
