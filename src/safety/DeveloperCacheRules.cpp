#include "safety/DeveloperCacheRules.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "platform/PathText.h"
#include "platform/RunningApplications.h"
#include "platform/SystemPath.h"
#include "platform/Unicode.h"

namespace corvane::safety {

namespace {

constexpr std::string_view kApplicationSupport = "/Library/Application Support/";
constexpr std::array<std::string_view, 6> kElectronCacheNames = {
    "Cache", "Code Cache", "CachedData", "GPUCache", "DawnWebGPUCache", "DawnGraphiteCache"};

bool isKnownCacheFolder(const std::string& path, const std::string& home) {
  const auto folders = editorCacheFolders(home);
  return std::find(folders.begin(), folders.end(), path) != folders.end();
}

}  // namespace

std::vector<std::string> editorCacheFolders(const std::string& home) {
  const std::string support = home + std::string(kApplicationSupport);
  std::vector<std::string> folders{support + "Code/CachedData"};
  for (std::string_view editor : {"Claude", "Cursor"})
    for (std::string_view name : kElectronCacheNames)
      folders.push_back(support + std::string(editor) + "/" + std::string(name));
  return folders;
}

std::string_view owningEditorBundleName(std::string_view path) {
  if (path.find("/Code/") != std::string_view::npos) return "visual studio code.app";
  if (path.find("/Cursor/") != std::string_view::npos) return "cursor.app";
  return "claude.app";
}

bool isHomePathWithoutSymlinks(const std::string& path, const std::string& home) {
  const std::string standardPath = platform::standardizePath(path);
  const std::string standardHome = platform::standardizePath(home);
  if (!standardPath.starts_with(standardHome + "/")) return false;
  if (path != standardPath) return false;

  // The home folder itself may be reached through a link; below it, none.
  std::string current = platform::resolveSymlinksInPath(standardHome);
  std::string_view rest = std::string_view(standardPath).substr(standardHome.size());
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (component.empty()) continue;
    current = platform::appendingPathComponent(current, component);
    struct stat info {};
    if (platform::statPath(current, info, platform::FollowLinks::no) == 0 && S_ISLNK(info.st_mode)) return false;
  }
  return true;
}

bool isOwningEditorRunning(const std::string& path, const std::string& home, const RunningBundlePaths& running) {
  if (!isKnownCacheFolder(path, home)) return false;
  const std::string_view owner = owningEditorBundleName(path);
  for (const auto& bundle : running())
    if (platform::lowercased(platform::lastPathComponent(bundle)) == owner) return true;
  return false;
}

bool validateDeveloperCachePaths(const std::vector<std::string>& paths, const std::string& home,
                                 const RunningBundlePaths& running) {
  return std::all_of(paths.begin(), paths.end(), [&](const std::string& path) {
    return path.starts_with('/') && isKnownCacheFolder(path, home) && isHomePathWithoutSymlinks(path, home) &&
           !isOwningEditorRunning(path, home, running);
  });
}

std::vector<std::string> systemRunningBundlePaths() {
  std::vector<std::string> bundles;
  for (auto& app : platform::ProcRunningApplications().all())
    if (app.bundlePath) bundles.push_back(std::move(*app.bundlePath));
  return bundles;
}

}  // namespace corvane::safety
