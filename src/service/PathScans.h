// Read-only path scans and listings of the service: sizes of given paths,
// folder listings, large files below given roots, the per-user cache folders
// and the folder-marker tests of the project-root resolution.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user/GroupContainer.h"
#include "records/ScanPathsItem.h"

namespace corvane::platform {
class ConfigurationStrings;
class FolderLister;
class HomeFolders;
}  // namespace corvane::platform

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

class PathScanService {
 public:
  // What the scans read the system through. Every member is set and
  // outlives the service.
  struct Environment {
    const platform::HomeFolders* homes;
    const platform::FolderLister* folderLister;
    const platform::ConfigurationStrings* configurationStrings;

    // The production layer.
    static Environment system();
  };

  explicit PathScanService(Environment environment) : environment_(environment) {}

  std::vector<records::ScanPathsItem> scanPaths(const std::vector<std::string>& paths, std::int64_t maxItems,
                                               bool reportMeasurements) const;
  std::optional<std::vector<records::ScanPathsItem>> listDirectory(const std::string& folder, bool measureSizes) const;
  std::vector<std::string> listSubdirectories(const std::string& folder,
                                              const std::vector<std::string>& excludeNames) const;
  LargeFileScan findLargeFiles(const std::vector<std::string>& paths, std::int64_t minSize, std::int64_t maxItems,
                               bool preferLogicalSize, const std::vector<std::string>& excludeDirectoryNames,
                               const std::vector<std::string>& excludeDirectorySuffixes) const;
  std::vector<std::string> scanDarwinUserCaches() const;

  // ".git", ".hg" or ".svn" exists in the folder (links followed).
  bool hasVersionControlMarker(const std::string& folder) const;
  bool isProjectRoot(const std::string& folder) const;
  // The project root of each path, found by the two folder tests above,
  // never above the process's home folder or a stop folder.
  std::map<std::string, std::optional<std::string>> findProjectRoots(const std::vector<std::string>& paths,
                                                                     const std::vector<std::string>& stopAt) const;

 private:
  Environment environment_;
};

}  // namespace corvane::service
