// The folder lister over open(O_DIRECTORY) and readdir.
#include "platform/walk/FolderLister.h"

#include "platform/walk/DirectoryStream.h"

namespace corvane::platform {

namespace {

class SystemFolderLister final : public FolderLister {
 public:
  FolderListing list(const std::string& folder) const override {
    auto opened = openFolder(folder);
    if (!opened) return opened.error();
    std::vector<FolderEntry> entries;
    DirectoryStream stream(std::move(*opened));
    while (auto entry = stream.next()) entries.push_back({std::move(entry->name), entry->type});
    // The loop ends the same way at the end and on a failed read; only the error tells them apart,
    // and a partial listing is dropped.
    if (stream.error() != 0) return stream.error();
    return FolderListing(std::move(entries));
  }
};

}  // namespace

const FolderLister& systemFolderLister() {
  // Built on the first call and shared by all callers, which is possible because list() keeps no
  // state.
  static const SystemFolderLister lister;
  return lister;
}

}  // namespace corvane::platform
