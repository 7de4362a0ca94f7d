/*
 * Turns a path into an open folder or file below one root, stamps that file, and judges whether
 * its folders belong to a software project. A path is first checked and rebased as text, then
 * split into names, and only then opened, each folder from the descriptor of the one above it. The
 * opening and stamping functions hand a refusal up unchanged, while the project check turns its
 * failures into unknown. No state is kept between calls.
 */
#include "safety/DuplicateFileGuards.h"

#include <algorithm>
#include <cerrno>

#include "platform/fs/NoFollowOpen.h"

namespace corvane::safety::DuplicateFileSafety {

namespace {

bool isOneOf(std::string_view name, const auto& table) {
  return std::find(table.begin(), table.end(), name) != table.end();
}

bool endsWithOneOf(std::string_view name, const auto& suffixes) {
  return std::any_of(suffixes.begin(), suffixes.end(), [&](std::string_view suffix) { return name.ends_with(suffix); });
}

}  // namespace

// A count of 0 gives the root itself. Callers that want the folder holding a file pass one less
// than the number of components.
Checked<platform::UniqueFd> openFolderChain(const std::string& resolvedRoot, const std::vector<std::string>& components,
                                        std::size_t count) {
  auto root = platform::openFolderNoFollow(platform::kWorkingFolder, resolvedRoot);
  if (!root) return Refusal::unreadable;
  platform::UniqueFd current = std::move(*root);
  for (std::size_t i = 0; i < count; ++i) {
    auto next = platform::openFolderNoFollow(current.get(), components[i]);
    if (!next) return Refusal::unsafe;
    // The folder above is let go only here, because opening the next one needed its descriptor.
    current = std::move(*next);
  }
  return current;
}

// With 1,048,575 the subtraction gives the largest 64-bit value and fails; with 5,368,709,120 it
// gives 5,367,660,544, exactly the width of the window, and passes.
bool isWithinSizeWindow(std::uint64_t size) {
  // One unsigned comparison: sizes below the window wrap to huge values.
  return size - static_cast<std::uint64_t>(kSmallestFileSize) <=
         static_cast<std::uint64_t>(kLargestFileSize - kSmallestFileSize);
}

bool isSkippedFolderName(std::string_view name) { return isOneOf(name, skippedFolderNames); }

bool hasPackageSuffix(std::string_view name) { return endsWithOneOf(name, packageSuffixes); }

bool isRefusedComponent(std::string_view name) {
  return name.starts_with('.') || isSkippedFolderName(name) || hasPackageSuffix(name);
}

bool isSafeAbsolutePath(std::string_view path) {
  if (!path.starts_with('/') || path.ends_with('/')) return false;
  if (path.find("//") != std::string_view::npos) return false;
  if (path.find('\0') != std::string_view::npos) return false;
  std::size_t at = 1;
  // For "/a/.." the pieces are "a" and then "..", which refuses the path. After the last piece
  // `at` is one past the size, which ends the loop.
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view piece = path.substr(at, slash - at);
    if (piece == "." || piece == "..") return false;
    at = slash + 1;
  }
  return true;
}

// Works on text except for resolving the root: links further down the path stay in it and are left
// for the folder chain to refuse. If "/home" resolves to "/data/home", then "/home/a/b" becomes
// "/data/home/a/b".
Checked<ResolvedPath> resolveWithinRoot(const std::string& path, const std::string& root) {
  if (!isSafeAbsolutePath(path) || !isSafeAbsolutePath(root)) return Refusal::unsafe;
  auto resolvedRoot = platform::realPath(root);
  if (!resolvedRoot) return Refusal::unsafe;
  auto below = [](std::string_view text, std::string_view folder) {
    // The slash test keeps "/homework/x" from counting as below "/home".
    return text.size() > folder.size() + 1 && text.starts_with(folder) && text[folder.size()] == '/';
  };
  if (below(path, root)) return ResolvedPath{*resolvedRoot + path.substr(root.size()), *resolvedRoot};
  if (below(path, *resolvedRoot)) return ResolvedPath{path, *resolvedRoot};
  return Refusal::unsafe;
}

// Cuts by length alone and does not compare the prefix, so the caller must already know that the
// path lies below the root. "/a/b/c" with root "/a" gives "b" and "c".
std::vector<std::string> relativeComponents(std::string_view path, std::string_view resolvedRoot) {
  std::vector<std::string> components;
  if (path.size() <= resolvedRoot.size()) return components;
  const std::string_view rest = path.substr(resolvedRoot.size() + 1);
  std::size_t at = 0;
  while (at <= rest.size()) {
    std::size_t slash = rest.find('/', at);
    if (slash == std::string_view::npos) slash = rest.size();
    if (slash > at) components.emplace_back(rest.substr(at, slash - at));
    at = slash + 1;
  }
  return components;
}

// An empty verdict means that every folder opened. The last descriptor is dropped on return;
// openFolderChain is the one to call when the folder must stay held.
Verdict openDirectoryChain(const std::string& folderPath, const std::string& resolvedRoot) {
  const auto components = relativeComponents(folderPath, resolvedRoot);
  auto folder = openFolderChain(resolvedRoot, components, components.size());
  if (!folder) return folder.refusal();
  return std::nullopt;
}

Checked<std::vector<std::string>> checkedComponents(const std::string& path, const std::string& root) {
  auto resolved = resolveWithinRoot(path, root);
  if (!resolved) return resolved.refusal();
  const std::string& full = resolved->path;
  const std::string& resolvedRoot = resolved->root;
  if (full.size() <= resolvedRoot.size() + 1 || !full.starts_with(resolvedRoot) || full[resolvedRoot.size()] != '/' ||
      !isSafeAbsolutePath(full))
    return Refusal::unsafe;
  auto components = relativeComponents(full, resolvedRoot);
  if (components.size() < 2) return Refusal::unsafe;  // never a file directly in the root
  // The file's own name is tested as well, so a hidden file is refused even in an ordinary folder.
  for (const auto& component : components)
    if (isRefusedComponent(component)) return Refusal::unsafe;
  return components;
}

Checked<VerifiedParent> openVerifiedParent(const std::string& path, const std::string& root) {
  auto resolved = resolveWithinRoot(path, root);
  if (!resolved) return resolved.refusal();
  auto components = checkedComponents(resolved->path, resolved->root);
  if (!components) return components.refusal();
  // At least two components are certain here, so the chain opens at least one folder below the
  // root and stops before the file's name.
  auto folder = openFolderChain(resolved->root, *components, components->size() - 1);
  if (!folder) return folder.refusal();
  return VerifiedParent{std::move(*folder), std::move(components->back())};
}

Checked<platform::UniqueFd> openVerifiedFile(const std::string& path, const std::string& root) {
  auto parent = openVerifiedParent(path, root);
  if (!parent) return parent.refusal();
  auto file = platform::openFileNoFollow(parent->folder.get(), parent->name);
  if (!file) return Refusal::unreadable;  // missing, a link in the file's place, no permission
  return std::move(*file);
}

Stamp stampOf(const platform::EntryStatus& status) {
  // Filled by position: the order must match the fields of Stamp, or modified and changed times
  // could trade places unnoticed.
  return Stamp{static_cast<std::int64_t>(status.device),
               static_cast<std::uint64_t>(status.inode),
               static_cast<std::int64_t>(status.size),
               status.modified.seconds,
               status.modified.nanoseconds,
               status.changed.seconds,
               status.changed.nanoseconds};
}

Checked<Stamp> stampOfOpenFile(int fd) {
  const auto status = platform::statEntry(fd, "", platform::FollowLinks::no);
  // One status serves the type test, the size test and the stamp, so all three describe the same
  // moment.
  if (!status || !status->isRegular() || !isWithinSizeWindow(status->size)) return Refusal::unsafe;
  return stampOf(*status);
}

Checked<Stamp> makeStamp(const std::string& path, const std::string& root) {
  auto file = openVerifiedFile(path, root);
  if (!file) return file.refusal();
  return stampOfOpenFile(file->get());
}

ProjectStatus folderProjectStatus(int folderFd, std::vector<platform::DirectoryStream::Entry>* entries) {
  for (std::string_view marker : projectMarkerNames) {
    const auto status = platform::statEntry(folderFd, std::string(marker), platform::FollowLinks::no);
    if (status) return ProjectStatus::project;  // any kind of item, a dangling link included
    // Only ENOENT proves a marker absent. Any other error ends the check as unknown, without
    // trying the markers after it.
    if (status.error() != ENOENT) return ProjectStatus::unknown;
  }
  if (!entries) {
    // Only the names' endings matter here.
    const auto found = platform::someNameEndsWith(folderFd, projectFileSuffixes);
    if (!found) return ProjectStatus::unknown;
    return *found ? ProjectStatus::project : ProjectStatus::clear;
  }
  auto listing = platform::listAgain(folderFd);
  if (listing.error()) return ProjectStatus::unknown;
  // The loop stops both at the end and on an error, so the error is asked for afterwards;
  // otherwise a half-read folder would pass as clear. Entries are appended, so the caller passes
  // an empty list.
  while (auto entry = listing.next()) {
    if (endsWithOneOf(entry->name, projectFileSuffixes)) return ProjectStatus::project;
    entries->push_back(std::move(*entry));
  }
  return listing.error() ? ProjectStatus::unknown : ProjectStatus::clear;
}

ProjectStatus projectStatus(const std::string& path, const std::string& root) {
  auto resolved = resolveWithinRoot(path, root);
  if (!resolved) return ProjectStatus::unknown;
  // The file's folders, root first; the root and the standard folders
  // directly in it are never examined. The walk goes down holding two
  // descriptors at a time, and the nearest verdict to the file stands.
  auto components = relativeComponents(resolved->path, resolved->root);
  // Never opened, so the last name need not exist; discovery passes a made-up one to judge a start
  // folder. There is always one to remove, since a resolved path lies strictly below the root.
  components.pop_back();  // the file itself
  auto top = platform::openFolderNoFollow(platform::kWorkingFolder, resolved->root);
  if (!top) return ProjectStatus::unknown;
  platform::UniqueFd current = std::move(*top);
  ProjectStatus nearest = ProjectStatus::clear;
  for (std::size_t level = 0; level < components.size(); ++level) {
    auto next = platform::openFolderNoFollow(current.get(), components[level]);
    if (!next) return ProjectStatus::unknown;
    current = std::move(*next);
    // Only the first level is exempt: a "Documents" folder deeper down is examined like any other.
    const bool stopFolder = level == 0 && isOneOf(components[0], projectStopFolderNames);
    if (stopFolder) continue;
    // A clear folder leaves the earlier verdict standing. Project, unknown, clear from the top
    // down gives unknown; project, clear, clear gives project.
    if (const auto own = folderProjectStatus(current.get(), nullptr); own != ProjectStatus::clear) nearest = own;
  }
  return nearest;
}

}  // namespace corvane::safety::DuplicateFileSafety
