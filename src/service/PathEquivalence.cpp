#include "service/PathEquivalence.h"

#include <algorithm>

#include "platform/data/PathText.h"
#include "platform/user/StandardizedPath.h"
#include "platform/fs/ResolvedPath.h"

namespace corvane::service {

bool pathsAreEquivalent(const std::string& a, const std::string& b) {
  if (platform::standardizePath(a) == platform::standardizePath(b)) return true;
  return platform::standardizePath(platform::resolveSymlinksInPath(a)) ==
         platform::standardizePath(platform::resolveSymlinksInPath(b));
}

bool pathListContainsEquivalent(const std::vector<std::string>& paths, const std::string& path) {
  return std::any_of(paths.begin(), paths.end(),
                     [&](const std::string& element) { return pathsAreEquivalent(element, path); });
}

}  // namespace corvane::service
