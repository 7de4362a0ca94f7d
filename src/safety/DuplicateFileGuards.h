// The guards of the duplicate-file pipeline: only regular files of 1 MiB to
// 5 GiB, below at least one ordinary folder of one root folder, reached
// through real folders only, outside hidden, skipped, package and software
// project folders. Every open goes one name at a time below the root and
// never follows a symbolic link.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/walk/DirectoryStream.h"
#include "platform/fs/EntryStatus.h"
#include "platform/fs/UniqueFd.h"
#include "safety/DuplicateFileRecords.h"

namespace corvane::safety::DuplicateFileSafety {

inline constexpr std::array<std::string_view, 3> skippedFolderNames = {"Library", ".git", "node_modules"};
inline constexpr std::array<std::string_view, 8> packageSuffixes = {
    ".app", ".framework", ".xcframework", ".bundle", ".photoslibrary", ".musiclibrary", ".tvlibrary",
    ".imovielibrary"};
inline constexpr std::array<std::string_view, 6> projectStopFolderNames = {"Documents", "Downloads", "Desktop",
                                                                           "Movies",    "Music",     "Pictures"};
inline constexpr std::array<std::string_view, 5> projectMarkerNames = {".git", ".hg", ".svn", ".idea",
                                                                       "Package.swift"};
inline constexpr std::array<std::string_view, 2> projectFileSuffixes = {".xcodeproj", ".xcworkspace"};

// Every file the pipeline accepts has this many bytes, both ends included.
inline constexpr std::int64_t kSmallestFileSize = 1'048'576;
inline constexpr std::int64_t kLargestFileSize = 5'368'709'120;

bool isWithinSizeWindow(std::uint64_t size);
bool isSkippedFolderName(std::string_view name);
bool hasPackageSuffix(std::string_view name);
// A name no path of the pipeline may pass: hidden, skipped or a package.
bool isRefusedComponent(std::string_view name);

// Absolute, no trailing "/", no "//", no NUL byte, no "." or ".." piece.
bool isSafeAbsolutePath(std::string_view path);

struct ResolvedPath {
  std::string path;  // below the resolved root
  std::string root;  // the root with its links resolved
};
// The path rebased onto the resolved root when it is written under the root
// as given; a path outside both, or the root itself, is unsafe.
Checked<ResolvedPath> resolveWithinRoot(const std::string& path, const std::string& root);

// The pieces of a path below the resolved root (empty for the root itself).
std::vector<std::string> relativeComponents(std::string_view path, std::string_view resolvedRoot);

// Opens the resolved root and then each of the first `count` components
// below it as folders, never through a link, holding at most two
// descriptors at a time: unreadable when the root does not open, unsafe when
// a folder below it does not.
Checked<platform::UniqueFd> openFolderChain(const std::string& resolvedRoot,
                                            const std::vector<std::string>& components, std::size_t count);

// Proves that every folder from the resolved root down to the folder opens
// as a folder without following a link: unreadable when the root does not,
// unsafe when a folder below it does not.
Verdict openDirectoryChain(const std::string& folderPath, const std::string& resolvedRoot);

// The components below the root of a path that lies at least two levels
// down and passes no hidden, skipped or package name on the way.
Checked<std::vector<std::string>> checkedComponents(const std::string& path, const std::string& root);

// The folder that holds a guarded file, held through the no-follow chain,
// and the file's name in it.
struct VerifiedParent {
  platform::UniqueFd folder;
  std::string name;
};
Checked<VerifiedParent> openVerifiedParent(const std::string& path, const std::string& root);

// The file itself, read-only, opened through its verified parent.
Checked<platform::UniqueFd> openVerifiedFile(const std::string& path, const std::string& root);

// The stamp of a status read from an open file.
Stamp stampOf(const platform::EntryStatus& status);
// The stamp of the open file; unsafe for anything but a regular file within
// the size window, or when its status cannot be read.
Checked<Stamp> stampOfOpenFile(int fd);
// Opens the guarded file, stamps it and closes it.
Checked<Stamp> makeStamp(const std::string& path, const std::string& root);

// Whether the file's folders, from its parent up to the root or one of the
// root's standard folders, hold a project marker; unknown when some folder
// cannot be examined.
ProjectStatus projectStatus(const std::string& path, const std::string& root);

// The markers of one held folder alone: project when it holds one, unknown
// when it cannot be examined, clear otherwise. The listing it reads goes to
// *entries when asked for (complete only for a clear folder).
ProjectStatus folderProjectStatus(int folderFd, std::vector<platform::DirectoryStream::Entry>* entries);

}  // namespace corvane::safety::DuplicateFileSafety
