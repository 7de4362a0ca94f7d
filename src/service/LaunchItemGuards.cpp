// The guards that decide whether a launch agent or a login-window item may be
// switched off at all, before anything on disk is read or changed.
#include <string>

#include "platform/user/HomeFolders.h"
#include "platform/data/PathText.h"
#include "platform/user/StandardizedPath.h"
#include "platform/fs/ResolvedPath.h"
#include "platform/walk/FolderLister.h"
#include "service/LaunchItems.h"

namespace corvane::service {

namespace {

// A relative path names a file below the working folder, as a file URL made
// from it would.
std::string absoluteFromWorkingFolder(const std::string& path) {
  if (path.starts_with('/')) return path;
  return platform::appendingPathComponent(platform::currentFolder(), path);
}

}  // namespace

LaunchItemService::Environment LaunchItemService::Environment::system() {
  return {&platform::systemHomeFolders(), &platform::systemFolderLister()};
}

std::string LaunchItemService::launchAgentsFolder() const {
  return platform::appendingPathComponent(environment_.homes->processHome(), "Library/LaunchAgents");
}

std::string LaunchItemService::loginWindowFile() const {
  return platform::appendingPathComponent(environment_.homes->processHome(),
                                          "Library/Preferences/loginwindow.plist");
}

bool LaunchItemService::isDisableableLaunchAgentPath(const std::string& path) const {
  const std::string agentFolder = platform::resolveSymlinksInPath(launchAgentsFolder());
  // Absolute before standardising, so "~" stays a plain name, as in a file URL.
  const std::string candidate = platform::standardizePath(absoluteFromWorkingFolder(path), *environment_.homes);
  const auto [parent, name] = platform::splitParent(candidate);
  // Only the folders on the way are resolved: a link named like an agent
  // file is judged by its own name.
  if (platform::resolveSymlinksInPath(parent) != agentFolder) return false;
  return name.ends_with(".plist") || name.ends_with(".plist.disabled");
}

bool LaunchItemService::isValidLoginItemTargetPath(const std::string& targetPath) const {
  return targetPath.starts_with('/') && targetPath != loginWindowFile();
}

}  // namespace corvane::service
