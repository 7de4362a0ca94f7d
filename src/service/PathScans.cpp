// Path scans and listings: every one only reads, and no single unreadable
// item fails a whole scan.
#include "service/PathScans.h"

#include <algorithm>

#include "platform/walk/DirectoryStream.h"
#include "platform/walk/FolderLister.h"
#include "platform/walk/FolderSize.h"
#include "platform/apps/Packages.h"
#include "platform/data/PathText.h"
#include "platform/runtime/ProcessLog.h"
#include "platform/fs/SystemPath.h"
#include "platform/walk/TreeWalk.h"
#include "platform/data/Unicode.h"
#include "platform/user/HomeFolders.h"
#include "safety/DevToolCacheMeasurement.h"
#include "safety/ProjectRootResolver.h"
#include "service/DarwinUserCache.h"
#include "service/DirectorySize.h"

namespace corvane::service {

namespace {

// Block counts are in units of 512 bytes, whatever the volume's own block size: 8 blocks give
// 4096.
std::int64_t blockBytes(std::uint64_t blocks) {
  return blocks > 0 ? static_cast<std::int64_t>(blocks) * 512 : 0;
}

// Names compare as canonically equivalent texts: a name stored decomposed
// still matches the composed form the client sends.
bool equalsAny(const std::string& name, const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& other) { return platform::canonicallyEquivalent(name, other); });
}

// ends_with compares bytes, so both sides are composed first; otherwise an accented suffix stored
// decomposed would not match its composed form.
bool endsWithAny(const std::string& name, const std::vector<std::string>& suffixes) {
  if (suffixes.empty()) return false;
  const std::string composed = platform::nfc(name);
  return std::any_of(suffixes.begin(), suffixes.end(),
                     [&](const std::string& suffix) { return composed.ends_with(platform::nfc(suffix)); });
}

// The allocated bytes below a package entered through its held entry; none
// when the package itself cannot be opened or listed. Unreadable parts
// inside count 0 and clear `complete`.
std::optional<std::int64_t> packageAllocatedSize(const platform::TreeEntry& entry, bool& complete) {
  auto opened = platform::openFolderAt(entry.folderFd, entry.name, *entry.status);
  if (!opened) return std::nullopt;
  {
    // The probe separates a package that cannot be listed at all, which gives none, from one with
    // unreadable parts, which still gives a partial sum. Its scope ends the probe before the
    // folder is measured.
    platform::DirectoryStream probe = platform::listAgain(opened->get());
    if (probe.error() != 0) return std::nullopt;
  }
  const auto measured = platform::measureFolder(opened->get());
  // The flag is only cleared, never set, because the caller shares it across all packages and
  // roots of a scan.
  if (!measured.complete) complete = false;
  return measured.bytes;
}

}  // namespace

PathScanService::Environment PathScanService::Environment::system() {
  return {&platform::systemHomeFolders(), &platform::systemFolderLister(), &platform::systemConfigurationStrings()};
}

// maxItems limits the paths examined, not the items returned, so a path that is left out still
// uses up its place.
std::vector<records::ScanPathsItem> PathScanService::scanPaths(const std::vector<std::string>& paths,
                                                            std::int64_t maxItems, bool reportMeasurements) const {
  // At least 1 is asked for, but never more than there are paths: with 3 paths, maxItems 0 gives 1
  // and 100 gives 3; with no paths the loop does not run.
  const auto limit = std::min<std::int64_t>({std::max<std::int64_t>(maxItems, 1),
                                             static_cast<std::int64_t>(paths.size()), kMaximumScanItems});
  std::vector<records::ScanPathsItem> items;
  for (std::int64_t i = 0; i < limit; ++i) {
    const auto& path = paths[static_cast<std::size_t>(i)];
    const auto measured = safety::measureAllocatedSize(path, 0);
    // Unless measurements are to be reported, drops missing paths and those where nothing could be
    // counted; an empty item measured completely stays with 0 bytes, and a partial sum above 0
    // stays too.
    if (!reportMeasurements && (measured.missing || (measured.bytes == 0 && !measured.complete))) continue;
    items.push_back({path, measured.bytes, measured.isFolder, measured.complete, std::nullopt});
  }
  return items;
}

// None means the folder itself could not be listed; an empty folder gives an empty list.
std::optional<std::vector<records::ScanPathsItem>> PathScanService::listDirectory(const std::string& folder,
                                                                               bool measureSizes) const {
  const auto& lister = *environment_.folderLister;
  const auto listing = lister.list(folder);
  if (!listing) return std::nullopt;
  // Ascending by scalar values after canonical composition: the composed
  // copies only order the names (names equal once composed keep their byte
  // order); the items carry the bytes as listed.
  std::vector<std::pair<std::string, std::string>> names;
  names.reserve(listing->size());
  for (const auto& entry : *listing) names.emplace_back(platform::nfc(entry.name), entry.name);
  std::sort(names.begin(), names.end());

  std::vector<records::ScanPathsItem> items;
  items.reserve(names.size());
  for (const auto& [composed, name] : names) {
    if (name == kListingSkippedName) continue;
    const std::string child = platform::appendingPathComponent(folder, name);
    const auto info = platform::statEntry(child, platform::FollowLinks::no);
    // An item that has vanished since the listing or cannot be read keeps its row, with size 0 and
    // not marked as a folder.
    if (!info) {
      items.push_back({child, 0, false, std::nullopt, std::nullopt});
      continue;
    }
    const bool isDirectory = info->isDirectory();
    std::int64_t size = 0;
    // Links are not followed, so a link to a folder is not a directory here and takes the second
    // branch, where its own blocks are counted.
    if (measureSizes && isDirectory) {
      size = directorySize(child);
    } else if (measureSizes) {
      // Measured again: the entry may have changed since it was listed.
      const auto again = platform::statEntry(child, platform::FollowLinks::no);
      // If the item is gone or has become a folder by now, the size stays 0.
      if (again && !again->isDirectory()) size = blockBytes(again->blocks);
    }
    items.push_back({child, size, isDirectory, std::nullopt, std::nullopt});
  }
  return items;
}

// Returns names, not paths, in the lister's order; a folder that cannot be listed looks the same
// as one without subfolders.
std::vector<std::string> PathScanService::listSubdirectories(const std::string& folder,
                                                           const std::vector<std::string>& excludeNames) const {
  const auto& lister = *environment_.folderLister;
  const auto listing = lister.list(folder);
  std::vector<std::string> names;
  if (!listing) return names;
  for (const auto& entry : *listing) {
    if (entry.name.starts_with('.')) continue;
    if (equalsAny(entry.name, excludeNames)) continue;
    const std::string child = platform::appendingPathComponent(folder, entry.name);
    // Following links lets a link to a folder count as a subfolder, while a broken link drops out.
    const auto info = platform::statEntry(child, platform::FollowLinks::yes);
    if (info && info->isDirectory()) names.push_back(entry.name);
  }
  return names;
}

std::vector<std::string> PathScanService::scanDarwinUserCaches() const {
  const auto& strings = *environment_.configurationStrings;
  const auto& lister = *environment_.folderLister;
  std::vector<std::string> folders;
  const auto cache = darwinUserCacheDirectory(strings);
  if (!cache) return folders;
  const auto listing = lister.list(*cache);
  if (!listing) return folders;
  for (const auto& entry : *listing) {
    if (std::find(kExcludedCacheFolderNames.begin(), kExcludedCacheFolderNames.end(), entry.name) !=
        kExcludedCacheFolderNames.end())
      continue;
    std::string path = *cache + "/" + entry.name;
    // The inner listing serves only to leave out folders that are empty or cannot be listed.
    const auto inner = lister.list(path);
    if (inner && !inner->empty()) folders.push_back(std::move(path));
  }
  return folders;
}

// Walks the roots in turn, collects files and whole packages of at least the threshold, and sorts
// at the end. The cap cuts off in walk order, so the result is the first matches found, sorted by
// size.
LargeFileScan PathScanService::findLargeFiles(const std::vector<std::string>& paths, std::int64_t minSize,
                                            std::int64_t maxItems, bool preferLogicalSize,
                                            const std::vector<std::string>& excludeDirectoryNames,
                                            const std::vector<std::string>& excludeDirectorySuffixes) const {
  // maxItems is clamped to 1..50000, and all roots share this one cap.
  const auto cap = static_cast<std::size_t>(maxItems < 1 ? 1 : std::min(maxItems, kMaximumScanItems));
  // A threshold of at least 1 keeps empty files out even when minSize is 0 or negative.
  const std::int64_t threshold = std::max<std::int64_t>(minSize, 1);
  LargeFileScan scan;

  for (const auto& root : paths) {
    if (scan.items.size() >= cap) break;
    auto opened = platform::openFolder(root);
    if (!opened) {
      // A missing root is no failure (nor is a text that names no file); any
      // other unreadable root is.
      if (!platform::namesNoFile(opened.error())) scan.complete = false;
      continue;
    }
    platform::processLog("findLargeFiles scanning: " + root);
    const auto rootStatus = platform::statEntry(opened->get(), "", platform::FollowLinks::no);
    if (!rootStatus) {
      scan.complete = false;
      platform::processLog("findLargeFiles enumerator failed: " + root);
      continue;
    }

    const std::size_t before = scan.items.size();
    platform::TreeWalkCallbacks callbacks;
    // An unreadable item marks the scan incomplete, but the walk goes on.
    callbacks.failure = [&](const std::string&, int) {
      scan.complete = false;
      return platform::WalkStep::proceed;
    };
    callbacks.entry = [&](const platform::TreeEntry& entry) {
      if (scan.items.size() >= cap) return platform::WalkStep::stop;
      if (entry.name.starts_with('.')) return platform::WalkStep::skipChildren;  // hidden
      const auto& status = *entry.status;
      if (status.isSymlink()) return platform::WalkStep::proceed;
      std::int64_t size = 0;
      std::optional<std::int64_t> logicalSize;
      const bool isDirectory = status.isDirectory();
      if (isDirectory) {
        // Tested before the package check, so an excluded package is neither measured nor
        // reported.
        const bool excluded =
            equalsAny(entry.name, excludeDirectoryNames) || endsWithAny(entry.name, excludeDirectorySuffixes);
        if (excluded) return platform::WalkStep::skipChildren;
        if (!platform::isPackageFolderName(entry.name)) return platform::WalkStep::proceed;
        const auto allocated = packageAllocatedSize(entry, scan.complete);
        if (!allocated) {
          scan.complete = false;
          return platform::WalkStep::skipChildren;
        }
        size = *allocated;
      } else {
        // The logical size is reported either way; the flag picks which size meets the threshold.
        // A sparse file of 1000000 bytes in 8 blocks counts as 1000000 or as 4096.
        logicalSize = static_cast<std::int64_t>(status.size);
        size = preferLogicalSize ? *logicalSize : blockBytes(status.blocks);
      }
      if (size >= threshold) scan.items.push_back({entry.path, size, isDirectory, std::nullopt, logicalSize});
      // A package is counted as a whole, so its contents must not be walked again as separate
      // items.
      return isDirectory ? platform::WalkStep::skipChildren : platform::WalkStep::proceed;
    };
    platform::walkTree(opened->get(), root, *rootStatus, {}, callbacks);
    platform::processLog("findLargeFiles done " + root + ": " + std::to_string(scan.items.size() - before) +
                         " items (total " + std::to_string(scan.items.size()) + ")");
  }
  // Stable, so items of equal size keep the order in which they were found.
  std::stable_sort(scan.items.begin(), scan.items.end(),
                   [](const records::ScanPathsItem& a, const records::ScanPathsItem& b) { return a.size > b.size; });
  return scan;
}

// Any kind of item counts, so a ".git" file, as linked worktrees have, marks the folder just as a
// ".git" folder does.
bool PathScanService::hasVersionControlMarker(const std::string& folder) const {
  return std::any_of(kVersionControlMarkers.begin(), kVersionControlMarkers.end(), [&](std::string_view marker) {
    return platform::itemExists(platform::appendingPathComponent(folder, marker), platform::FollowLinks::yes);
  });
}

bool PathScanService::isProjectRoot(const std::string& folder) const {
  // The fixed names are tried first because each needs one lookup; the folder is listed only when
  // none of them exists.
  for (std::string_view marker : kProjectMarkers)
    if (platform::itemExists(platform::appendingPathComponent(folder, marker), platform::FollowLinks::yes)) return true;
  const auto& lister = *environment_.folderLister;
  const auto listing = lister.list(folder);
  if (!listing) return false;
  return std::any_of(listing->begin(), listing->end(), [](const platform::FolderEntry& entry) {
    return std::any_of(kProjectBundleSuffixes.begin(), kProjectBundleSuffixes.end(),
                       [&](std::string_view suffix) { return entry.name.ends_with(suffix); });
  });
}

std::map<std::string, std::optional<std::string>> PathScanService::findProjectRoots(
    const std::vector<std::string>& paths, const std::vector<std::string>& stopAt) const {
  return safety::ProjectRootResolver::resolve(
      paths, stopAt, environment_.homes->processHome(),
      [this](const std::string& folder) { return hasVersionControlMarker(folder); },
      [this](const std::string& folder) { return isProjectRoot(folder); });
}

}  // namespace corvane::service
