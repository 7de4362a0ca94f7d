// Read-only path scans and listings of the service: sizes of given paths,
// folder listings, large files below given roots, the per-user cache folders
// and the folder-marker tests of the project-root resolution.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/user/GroupContainer.h"
#include "records/ScanPathsItem.h"

namespace corvane::service {

// At most this many paths are measured, and large files reported, per request.
inline constexpr std::int64_t kMaximumScanItems = 50000;

// Left out of folder listings.
inline constexpr std::string_view kListingSkippedName = ".DS_Store";

// Cache folders of the main application and of the helper itself.
inline constexpr std::array<std::string_view, 2> kExcludedCacheFolderNames = {
    platform::kMainApplicationIdentifier, "com.halvorsent.CorvaneHelper"};

inline constexpr std::array<std::string_view, 3> kVersionControlMarkers = {".git", ".hg", ".svn"};
inline constexpr std::array<std::string_view, 2> kProjectMarkers = {".idea", "Package.swift"};
inline constexpr std::array<std::string_view, 2> kProjectBundleSuffixes = {".xcodeproj", ".xcworkspace"};

// Files and packages at or above the threshold, largest first, and whether
// everything below the roots could be examined.
struct LargeFileScan {
  std::vector<records::ScanPathsItem> items;
  bool complete = true;
};

}  // namespace corvane::service
