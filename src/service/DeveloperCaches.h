// Clearing the editors' cache folders: the whole request passes the cache
// folder rules first, then each folder's contents go through the deletion
// on the entry the rules held, judged again where it really is.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "safety/DeveloperCacheRules.h"
#include "service/DeletionResult.h"

namespace corvane::platform {
class HomeFolders;
}  // namespace corvane::platform

namespace corvane::service {

class DeletionService;

class DeveloperCacheService {
 public:
  // At most this many folders per request.
  static constexpr std::size_t kMaximumClearedFolders = 32;

  // What the cleanup reads the system through, besides the deletion it acts
  // with. Every member is set and outlives the service.
  struct Environment {
    const platform::HomeFolders* homes;
    safety::RunningBundlePaths runningBundlePaths;

    // The production layer.
    static Environment system();
  };

  DeveloperCacheService(DeletionService& deletion, Environment environment)
      : deletion_(deletion), environment_(std::move(environment)) {}

  // The folders' contents removed, the folders kept; none when the request
  // is refused as a whole (nothing is touched then).
  std::optional<DeletionResult> clearDeveloperCaches(const std::vector<std::string>& paths);

 private:
  DeletionService& deletion_;
  Environment environment_;
};

}  // namespace corvane::service
