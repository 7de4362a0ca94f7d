/*
 * Answers from the real file system where a bundle path leads and which names a folder holds; a
 * listing is either complete or carries a state saying why not.
 */
#include "platform/apps/BundleContents.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/data/PathText.h"
#include "platform/fs/ResolvedPath.h"
#include "platform/fs/SystemPath.h"
#include "platform/walk/DirectoryStream.h"

namespace corvane::platform {

namespace {

class SystemBundleContents final : public BundleContents {
 public:
  bool isIndirect(const std::string& path) const override { return resolveSymlinksInPath(path) != path; }

  Listing list(const std::string& folder) const override {
    Listing listing;
    UniqueFd fd = openPath(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (!fd) {
      // A final link or a file in place of the folder fails with another errno and so counts as
      // unreadable.
      listing.state = errno == ENOENT ? Listing::State::missing : Listing::State::unreadable;
      return listing;
    }
    DirectoryStream stream(std::move(fd));
    while (auto entry = stream.next()) listing.names.push_back(std::move(entry->name));
    if (stream.error() != 0) {
      listing.state = Listing::State::unreadable;
      // Names read before the error are dropped, so callers never see part of a folder.
      listing.names.clear();
    }
    return listing;
  }
};

}  // namespace

BundleContents& systemBundleContents() {
  static SystemBundleContents contents;
  return contents;
}

}  // namespace corvane::platform
