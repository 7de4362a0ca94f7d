// Library-relative leftover locations made absolute in the user's Library.
#include "service/HelperService.h"

namespace corvane::service {

std::vector<std::string> HelperService::homeLibraryPaths(const std::set<std::string>& relativePaths,
                                                         const std::string& home) {
  std::vector<std::string> paths;
  paths.reserve(relativePaths.size());
  for (const auto& relative : relativePaths) paths.push_back(home + "/Library/" + relative);
  return paths;
}

}  // namespace corvane::service
