#include "service/DeveloperCaches.h"

#include "platform/user/HomeFolders.h"
#include "service/DeletionService.h"

namespace corvane::service {

DeveloperCacheService::Environment DeveloperCacheService::Environment::system() {
  return {&platform::systemHomeFolders(), safety::systemRunningBundlePaths};
}

std::optional<DeletionResult> DeveloperCacheService::clearDeveloperCaches(const std::vector<std::string>& paths) {
  const std::string home = environment_.homes->processHome();
  auto held = paths.empty() || paths.size() > kMaximumClearedFolders
                  ? std::nullopt
                  : safety::holdDeveloperCachePaths(paths, home, environment_.runningBundlePaths);
  if (!held) return std::nullopt;
  // The folders are cleared through the link-free chain the guard held, each
  // judged again by where it is when cleared.
  const auto stillACacheFolder = [&](const std::string& path, const std::string& location) {
    return safety::developerCacheLocationRefusal(path, location, home);
  };
  return deletion_.deleteHeldPaths(paths, std::move(*held), false, true, stillACacheFolder,
                                   *deletion_.environment().homes);
}

}  // namespace corvane::service
