// Vendor names, allocated sizes, categories and container paths of leftovers.
#include "service/LeftoverScanSupport.h"

#include <array>
#include <utility>

#include "platform/walk/FolderSize.h"
#include "platform/fs/SystemPath.h"
#include "platform/data/Unicode.h"

namespace corvane::service {

using records::LeftoverCategory;

// Walks the dots and stops at the second non-empty piece, so "com.acme-tools.app" yields
// "acme-tools" and then "acme tools" before capitalising.
std::optional<std::string> vendorDisplayName(std::string_view bundleIdentifier) {
  std::string_view second;
  int pieces = 0;
  std::size_t start = 0;
  // A trailing dot leaves start equal to the size, which makes one last empty piece; start then
  // passes the size and the loop stops.
  while (start <= bundleIdentifier.size() && pieces < 2) {
    auto dot = bundleIdentifier.find('.', start);
    if (dot == std::string_view::npos) dot = bundleIdentifier.size();
    // Empty pieces are not counted: "com..acme" still gives "acme" as the second.
    if (dot > start) {
      ++pieces;
      if (pieces == 2) second = bundleIdentifier.substr(start, dot - start);
    }
    start = dot + 1;
  }
  if (pieces < 2) return std::nullopt;
  std::string words(second);
  for (char& c : words)
    if (c == '-' || c == '_') c = ' ';
  return platform::capitalized(words);
}

std::int64_t allocatedSize(const std::string& path) {
  // The link itself is measured, so a link to a large file counts only its own blocks.
  const auto status = platform::statEntry(path, platform::FollowLinks::no);
  if (!status || status->isDirectory()) return 0;
  return platform::blockBytes(*status);
}

LeftoverCategory leftoverCategory(std::string_view path) {
  const std::string lower = platform::lowercased(path);
  const auto contains = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
  const auto endsWith = [&](std::string_view suffix) { return lower.ends_with(suffix); };
  // The first match wins, so the order of the tests decides: a ".plist" under "/Containers/" is a
  // container item, while a tool under "/Application Support/x/bin/" is already taken as binaries.
  if (contains("/bin/") || endsWith(".dylib") || endsWith(".app")) return LeftoverCategory::binaries;
  if (contains("/containers/") || contains("/group containers/") || contains("/application support/"))
    return LeftoverCategory::container;
  if (contains("/preferences/") || endsWith(".plist")) return LeftoverCategory::preferences;
  if (contains("/launchagents/")) return LeftoverCategory::preferences;
  if (contains("/logs/") || endsWith(".log")) return LeftoverCategory::logs;
  if (contains("/saved application state/") || contains("/cookies/") || contains("/webkit/"))
    return LeftoverCategory::userData;
  if (contains("/caches/") || contains("/installer/")) return LeftoverCategory::installers;
  return LeftoverCategory::supportingFiles;
}

bool isPermissionDenied(const platform::FileError& error) {
  using namespace platform;
  if (error.domain == error_domain::cocoa)
    return error.code == cocoa_code::fileReadUnknown || error.code == cocoa_code::fileReadNoPermission;
  // 13 is EACCES; EPERM (1) does not count here, although isPermissionError accepts it.
  if (error.domain == error_domain::posix) return error.code == 13;
  return false;
}

std::vector<std::string> homeLibraryPaths(const std::set<std::string>& relativePaths, const std::string& home) {
  std::vector<std::string> paths;
  paths.reserve(relativePaths.size());
  // The set iterates in ascending order without duplicates, so the relative parts come out that
  // way too.
  for (const auto& relative : relativePaths) paths.push_back(home + "/Library/" + relative);
  return paths;
}

bool isContainerPath(std::string_view path) {
  const std::string lower = platform::lowercased(path);
  return lower.find("/containers/") != std::string::npos || lower.find("/group containers/") != std::string::npos;
}

bool isContainerPath(std::string_view a, std::string_view b) {
  const bool aContainer = isContainerPath(a);
  const bool bContainer = isContainerPath(b);
  // When just one is a container, a goes first exactly if b is that one; equal paths give false in
  // both directions, as a sort comparator must.
  if (aContainer != bContainer) return bContainer;
  return platform::canonicalCompare(a, b) < 0;
}

}  // namespace corvane::service
