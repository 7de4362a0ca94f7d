/*
 * Finds bundles with a recursive helper that hands each path to the visitor. The helper runs on
 * the folder itself and then on each direct sub-folder it can open, and its boolean result carries
 * the visitor's stop up through both levels. The public function turns that result, or the error
 * from opening the folder, into the two flags it returns.
 */
#include "platform/apps/InstalledApplications.h"

#include <cctype>
#include <cerrno>
#include <string_view>

#include "platform/data/PathText.h"
#include "platform/fs/EntryStatus.h"
#include "platform/walk/DirectoryStream.h"

namespace corvane::platform {

namespace {

bool hasAppExtension(std::string_view name) {
  constexpr std::string_view kExtension = ".app";
  if (name.size() < kExtension.size()) return false;
  const std::string_view tail = name.substr(name.size() - kExtension.size());
  for (std::size_t i = 0; i < kExtension.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(tail[i])) != kExtension[i]) return false;
  return true;
}

// Lists the held folder; false when the visitor stopped the scan.
bool scanListing(DirectoryStream& listing, const std::string& folder, bool enterSubfolders,
                 const std::function<bool(const std::string&)>& visit) {
  while (auto entry = listing.next()) {
    const std::string path = appendingPathComponent(folder, entry->name);
    const auto own = statEntry(listing.fd(), entry->name, FollowLinks::no);
    // When the status cannot be read, a name with the extension is still reported, but no folder
    // is entered.
    if (own && own->isSymlink()) continue;
    if (hasAppExtension(entry->name)) {
      if (!visit(path)) return false;
      continue;
    }
    if (!enterSubfolders || !own || !own->isDirectory()) continue;
    auto opened = openFolderAt(listing.fd(), entry->name, *own);
    if (!opened) continue;
    DirectoryStream inner(std::move(*opened));
    // Passing false ends the descent here: <folder>/a/X.app is found, <folder>/a/b/X.app is not.
    if (!scanListing(inner, path, false, visit)) return false;
  }
  return true;
}

}  // namespace

ApplicationFolderScan scanApplicationFolder(const std::string& folder,
                                            const std::function<bool(const std::string& bundle)>& visit) {
  ApplicationFolderScan scan;
  auto opened = openFolder(folder);
  if (!opened) {
    // Other errors, such as EACCES, leave both flags false, just like a folder without bundles.
    scan.folderMissing = opened.error() == ENOENT || opened.error() == ENOTDIR;
    return scan;
  }
  DirectoryStream listing(std::move(*opened));
  scan.stopped = !scanListing(listing, folder, true, visit);
  return scan;
}

}  // namespace corvane::platform
