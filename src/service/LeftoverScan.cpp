// The leftover scan: what one application left in the user's Library and
// per-user cache folder, with sizes and categories, largest first.

#include <map>
#include <set>
#include <unordered_map>

#include "platform/user/ConfigurationStrings.h"
#include "platform/walk/DirectoryStream.h"
#include "platform/fs/FileError.h"
#include "platform/walk/FolderLister.h"
#include "platform/data/PathText.h"
#include "platform/user/StandardizedPath.h"
#include "platform/fs/ResolvedPath.h"
#include "platform/fs/SystemPath.h"
#include "platform/data/Unicode.h"
#include "platform/codesign/SystemCodeSigning.h"
#include "platform/fs/FileFlags.h"
#include "platform/trash/TrashLocations.h"
#include "platform/user/HomeFolders.h"
#include "safety/LeftoverNameMatcher.h"
#include "safety/TemporaryFiles.h"
#include "safety/TrashSafety.h"
#include "safety/UninstallLeftoverRules.h"
#include "safety/UninstallSigningIdentity.h"
#include "service/DarwinUserCache.h"
#include "service/DirectorySize.h"
#include "service/LeftoverScan.h"
#include "service/LeftoverScanSupport.h"
#include "service/RealHomeDirectory.h"
#include "service/ResultOrderings.h"
#include "records/LeftoverFile.h"

namespace corvane::service {

namespace {

namespace Matcher = safety::LeftoverNameMatcher;
namespace Rules = safety::UninstallLeftoverRules;
using records::LeftoverCategory;
using records::LeftoverFile;

constexpr std::size_t kLeftoverLimit = 500;

// Paths under home + "/Library/" named after the bundle identifier.
constexpr std::pair<const char*, const char*> kIdentifierPaths[] = {
    {"Caches/", ""},
    {"Preferences/", ".plist"},
    {"Application Support/", ""},
    {"Logs/", ""},
    {"Saved Application State/", ".savedState"},
    {"Containers/", ""},
    {"WebKit/", ""},
    {"Application Scripts/", ""},
    {"HTTPStorages/", ""},
    {"Cookies/", ".binarycookies"},
    {"LaunchAgents/", ".plist"},
    {"LaunchDaemons/", ".plist"},
    {"Preferences/", ".LSSharedFileList.plist"},
    {"Preferences/", ".plist.lockfile"},
};

std::string withoutAppExtensions(std::string name) {
  for (auto at = name.find(".app"); at != std::string::npos; at = name.find(".app", at)) name.erase(at, 4);
  return name;
}

bool mayBeFolder(const platform::FolderEntry& entry) {
  return entry.type == DT_DIR || entry.type == DT_LNK || entry.type == DT_UNKNOWN;
}

// The folders one scan lists. Each folder is listed once per scan: listings
// made while matching names are kept for the leftovers found in them.
class ScanFolders {
 public:
  explicit ScanFolders(const platform::FolderLister& lister) : lister_(lister) {}

  const platform::FolderListing& listing(const std::string& folder) {
    auto found = listings_.find(folder);
    if (found == listings_.end()) found = listings_.emplace(folder, lister_.list(folder)).first;
    return found->second;
  }

  // The allocated bytes below the folder: links are neither followed nor
  // counted, unreadable parts count 0. The walk goes from folder descriptor
  // to folder descriptor, so no depth of path is too long for it.
  std::int64_t folderSize(const std::string& folder) {
    listings_.erase(folder);  // the walk lists it itself
    return directorySize(folder);
  }

 private:
  const platform::FolderLister& lister_;
  std::unordered_map<std::string, platform::FolderListing> listings_;
};

struct ScanNames {
  const std::string& bundleIdentifier;
  const std::string& applicationName;
  const std::optional<std::string>& vendorName;

  bool matches(const std::string& name) const {
    return Matcher::matches(name, bundleIdentifier, applicationName, vendorName);
  }
};

// The names inside F that belong to the application: by the name rule when F
// is the vendor's folder, else by containing the bundle identifier.
std::vector<std::string> vendorFolderNames(ScanFolders& folders, const std::string& folder, const ScanNames& names) {
  const auto& listing = folders.listing(folder);
  if (!listing) return {};
  bool vendorFolder = false;
  if (names.vendorName && !Matcher::isAppleName(platform::lastPathComponent(folder))) {
    const std::string vendorKey = Matcher::nameKey(*names.vendorName);
    if (platform::characterCount(vendorKey) > 3 && !Matcher::genericWords().contains(vendorKey))
      vendorFolder = Matcher::nameKey(platform::lastPathComponent(folder)) == vendorKey;
  }
  std::vector<std::string> found;
  for (const auto& entry : *listing) {
    const bool belongs = vendorFolder ? names.matches(entry.name)
                                      : Matcher::containsBundleID(entry.name, names.bundleIdentifier);
    if (belongs) found.push_back(entry.name);
  }
  return found;
}

void addNameMatches(ScanFolders& folders, const std::string& library, const ScanNames& names,
                    std::set<std::string>& candidates) {
  for (const char* name : {"Group Containers", "Preferences", "Containers", "Caches", "Logs", "Application Support"}) {
    const std::string folder = library + "/" + name;
    const auto& listing = folders.listing(folder);
    if (!listing) continue;
    for (const auto& entry : *listing)
      if (names.matches(entry.name)) candidates.insert(folder + "/" + entry.name);
    const std::string_view folderName = name;
    if (folderName != "Caches" && folderName != "Logs" && folderName != "Application Support") continue;
    // References into the kept listings stay valid while more are added.
    for (const auto& child : *listing) {
      // A child that is known not to be a folder cannot be listed.
      if (!mayBeFolder(child)) continue;
      const std::string childFolder = folder + "/" + child.name;
      for (const auto& inner : vendorFolderNames(folders, childFolder, names))
        candidates.insert(childFolder + "/" + inner);
    }
  }
}

void appendLeftover(ScanFolders& folders, const std::string& path, std::vector<LeftoverFile>& list,
                    std::size_t limit) {
  if (list.size() >= limit) return;
  if (isContainerPath(path)) {
    const auto& listing = folders.listing(path);
    if (listing) {
      list.push_back({path, folders.folderSize(path), LeftoverCategory::container, std::nullopt, std::nullopt});
    } else if (isPermissionDenied(platform::fileReadError(listing.error(), path))) {
      list.push_back({path, 0, LeftoverCategory::container, std::string("Access denied"), std::nullopt});
    }
    return;
  }
  bool isFolder = false;
  if (!platform::itemExists(path, platform::FollowLinks::yes, &isFolder)) return;
  const std::int64_t size = isFolder ? folders.folderSize(path) : allocatedSize(path);
  list.push_back({path, size, leftoverCategory(path), std::nullopt, std::nullopt});
}

}  // namespace

LeftoverScanService::Environment LeftoverScanService::Environment::system() {
  return {&platform::systemHomeFolders(),   &platform::systemFolderLister(),      &platform::systemConfigurationStrings(),
          &platform::systemCodeSigning(),   &platform::systemTrashLocations(), &platform::statxFileFlagReader()};
}

std::vector<LeftoverFile> LeftoverScanService::scanLeftovers(const std::string& bundleIdentifier,
                                                             const std::optional<std::string>& applicationPath) const {
  const auto& lister = *environment_.folderLister;
  const auto& strings = *environment_.configurationStrings;
  auto& signing = *environment_.codeSigning;
  ScanFolders folders(lister);

  // One answer of the home folders for the whole scan.
  const platform::HomeFoldersSnapshot homes(*environment_.homes);
  const std::string home = realHomeDirectory(homes);
  const std::string library = home + "/Library";
  const std::string applicationName =
      applicationPath ? withoutAppExtensions(platform::lastPathComponent(*applicationPath)) : std::string();
  const auto vendorName = vendorDisplayName(bundleIdentifier);
  const auto cacheFolder = darwinUserCacheDirectory(strings);

  std::set<std::string> candidates;
  // Paths named after the identifier only for an identifier that cannot
  // name a whole Library folder or climb out of one.
  if (safety::UninstallSigningIdentity::isValidIdentifier(bundleIdentifier)) {
    for (const auto& [folder, suffix] : kIdentifierPaths)
      candidates.insert(library + "/" + folder + bundleIdentifier + suffix);
    if (cacheFolder) candidates.insert(*cacheFolder + "/" + bundleIdentifier);
  }

  std::optional<safety::UninstallSigningIdentity> identity;
  if (applicationPath) identity = safety::UninstallSigningIdentity::read(*applicationPath, bundleIdentifier, signing);
  if (identity) {
    for (auto& path : Rules::candidatePaths(library, cacheFolder, identity->componentIDs, identity->appGroups))
      candidates.insert(std::move(path));
  }
  for (auto& path : homeLibraryPaths(Rules::extraLeftoverPaths(bundleIdentifier, identity), home))
    candidates.insert(std::move(path));
  if (Rules::isSignedVSCode(bundleIdentifier, identity))
    candidates.insert(platform::standardizePath(home, homes) + "/.vscode/extensions");
  addNameMatches(folders, library, ScanNames{bundleIdentifier, applicationName, vendorName}, candidates);

  std::vector<std::string> ordered(candidates.begin(), candidates.end());
  sortLeftoverCandidates(ordered);

  std::vector<LeftoverFile> leftovers;
  bool applicationIsFolder = false;
  if (applicationPath && platform::itemExists(*applicationPath, platform::FollowLinks::yes, &applicationIsFolder))
    leftovers.push_back({*applicationPath, folders.folderSize(*applicationPath), LeftoverCategory::binaries,
                         std::nullopt, std::nullopt});

  for (const auto& candidate : ordered) {
    // The editor's data reached through a link belongs to whatever the link
    // points at.
    if (Rules::isVSCodeDataRoot(candidate, home) &&
        platform::resolveSymlinksInPath(candidate) != platform::standardizePath(candidate, homes))
      continue;
    if (leftovers.size() >= kLeftoverLimit) break;
    appendLeftover(folders, candidate, leftovers, kLeftoverLimit);
  }

  // Temporary files are not held to the limit: each is its own record.
  const auto trash = safety::TrashSafety::environmentFrom(homes, *environment_.trashLocations, *environment_.fileFlags);
  for (auto& file : Rules::temporaryFilePaths(bundleIdentifier, identity, strings, trash))
    leftovers.push_back({std::move(file.path), file.size, LeftoverCategory::temporaryFile, std::nullopt, std::nullopt});

  sortBySizeDescending(leftovers);
  return leftovers;
}

std::optional<Rules::TemporaryFilePage> LeftoverScanService::temporaryLeftoverPage(
    const std::string& bundleIdentifier, const std::string& applicationPath,
    const std::optional<Rules::TemporaryFileCursor>& cursor) const {
  const auto identity =
      safety::UninstallSigningIdentity::read(applicationPath, bundleIdentifier, *environment_.codeSigning);
  const platform::HomeFoldersSnapshot homes(*environment_.homes);
  const auto trash = safety::TrashSafety::environmentFrom(homes, *environment_.trashLocations, *environment_.fileFlags);
  return Rules::temporaryFilePage(bundleIdentifier, identity, cursor, std::nullopt, trash);
}

}  // namespace corvane::service
