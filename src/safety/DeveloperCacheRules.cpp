/*
 * Decides whether a requested set of editor cache folders may be cleared, and hands back the
 * entries it held while checking. A path must equal a table entry built from the home folder, be
 * reached below home without a link, belong to an editor that is not running and, once held, lie
 * at the matching place in the real home. One failing path refuses the whole request. Two of the
 * yes-or-no checks call the holding functions and drop what was held, so both kinds give the same
 * answer.
 */
#include "safety/DeveloperCacheRules.h"

#include <cerrno>

#include <algorithm>
#include <array>

#include "platform/data/PathText.h"
#include "platform/user/StandardizedPath.h"
#include "platform/fs/ResolvedPath.h"
#include "platform/apps/RunningApplications.h"
#include "platform/fs/SystemPath.h"
#include "platform/data/Unicode.h"

namespace corvane::safety {

namespace {

constexpr std::string_view kApplicationSupport = "/Library/Application Support/";
constexpr std::array<std::string_view, 6> kElectronCacheNames = {
    "Cache", "Code Cache", "CachedData", "GPUCache", "DawnWebGPUCache", "DawnGraphiteCache"};

// Compares exact text, so a trailing slash or a subfolder of a cache does not match.
bool isKnownCacheFolder(const std::string& path, const std::string& home) {
  const auto folders = editorCacheFolders(home);
  return std::find(folders.begin(), folders.end(), path) != folders.end();
}

}  // namespace

std::vector<std::string> editorCacheFolders(const std::string& home) {
  const std::string support = home + std::string(kApplicationSupport);
  // This one folder plus two editors with six names each makes 1 + 2 * 6 = 13.
  std::vector<std::string> folders{support + "Code/CachedData"};
  for (std::string_view editor : {"Claude", "Cursor"})
    for (std::string_view name : kElectronCacheNames)
      folders.push_back(support + std::string(editor) + "/" + std::string(name));
  return folders;
}

// Expects a path from the table, since whatever matches neither test gets the last name. The
// closing slash matters: "/Cursor/Code Cache" contains "/Code" but not "/Code/".
std::string_view owningEditorBundleName(std::string_view path) {
  if (path.find("/Code/") != std::string_view::npos) return "visual studio code.app";
  if (path.find("/Cursor/") != std::string_view::npos) return "cursor.app";
  return "claude.app";
}

std::optional<platform::HeldEntryResult> holdHomePathWithoutSymlinks(const std::string& path,
                                                                    const std::string& home) {
  const std::string standardPath = platform::standardizeFilePath(path);
  const std::string standardHome = platform::standardizeFilePath(home);
  // The added slash refuses the home folder itself and neighbours: with home /Users/a, the path
  // /Users/ab/x does not match.
  if (!standardPath.starts_with(standardHome + "/")) return std::nullopt;
  // A text that standardising would change is refused, not tidied up.
  if (path != standardPath) return std::nullopt;

  // The home folder itself may be reached through a link; below it, none.
  // A folder that is missing or cannot be read holds no link either: the
  // test passes, and the clearing finds nothing to act on there.
  const platform::UniqueFd homeFolder = platform::openPath(platform::resolveSymlinksInPath(standardHome),
                                                           {.folder = true, .handleOnly = true});
  // EIO steps in when errno is 0, so the result still carries a real error number.
  if (!homeFolder) return platform::HeldEntryResult(errno ? errno : EIO);
  auto held = platform::holdEntryWithoutLinks(homeFolder.get(), std::string_view(standardPath).substr(standardHome.size()));
  // ELOOP is how an open that refuses links reports meeting one, so it alone becomes a refusal;
  // other errors go back to the caller.
  if (!held && held.error() == ELOOP) return std::nullopt;
  return held;
}

bool isHomePathWithoutSymlinks(const std::string& path, const std::string& home) {
  return holdHomePathWithoutSymlinks(path, home).has_value();
}

std::optional<std::string> developerCacheLocationRefusal(const std::string& path, const std::string& location,
                                                         const std::string& home) {
  const std::string standardHome = platform::standardizeFilePath(home);
  const std::string realHome = platform::resolveSymlinksInPath(standardHome);
  // The parts below home must agree: with /Users/a really at /Volumes/D/a, a path
  // /Users/a/Library/X must be held at /Volumes/D/a/Library/X. The first two tests must stay ahead
  // of the comparison, because they prove both texts long enough for substr, which throws on a
  // start past the end.
  const bool sameFolder = path.starts_with(standardHome + "/") && isKnownCacheFolder(location, realHome) &&
                          std::string_view(location).substr(realHome.size()) ==
                              std::string_view(path).substr(standardHome.size());
  if (sameFolder) return std::nullopt;
  return std::string(kDeveloperCacheRefusal);
}

bool isOwningEditorRunning(const std::string& path, const std::string& home, const RunningBundlePaths& running) {
  // Without this test, a path outside the table would be put down to the fallback editor.
  if (!isKnownCacheFolder(path, home)) return false;
  const std::string_view owner = owningEditorBundleName(path);
  for (const auto& bundle : running())
    if (platform::lowercased(platform::lastPathComponent(bundle)) == owner) return true;
  return false;
}

std::optional<std::vector<platform::HeldEntryResult>> holdDeveloperCachePaths(const std::vector<std::string>& paths,
                                                                             const std::string& home,
                                                                             const RunningBundlePaths& running) {
  std::vector<platform::HeldEntryResult> held;
  held.reserve(paths.size());
  for (const auto& path : paths) {
    // The text checks come first, so an unknown path is refused before any folder is opened or the
    // running applications are listed.
    if (!path.starts_with('/') || !isKnownCacheFolder(path, home)) return std::nullopt;
    auto entry = holdHomePathWithoutSymlinks(path, home);
    if (!entry || isOwningEditorRunning(path, home, running)) return std::nullopt;
    // An entry that could not be held has no location to judge; its error is kept in the list for
    // the caller.
    if (entry->ok() && developerCacheLocationRefusal(path, entry->value().location, home)) return std::nullopt;
    held.push_back(std::move(*entry));
  }
  return held;
}

bool validateDeveloperCachePaths(const std::vector<std::string>& paths, const std::string& home,
                                 const RunningBundlePaths& running) {
  return holdDeveloperCachePaths(paths, home, running).has_value();
}

std::vector<std::string> systemRunningBundlePaths() {
  std::vector<std::string> bundles;
  for (auto& app : platform::ProcRunningApplications().all())
    if (app.bundlePath) bundles.push_back(std::move(*app.bundlePath));
  return bundles;
}

}  // namespace corvane::safety
