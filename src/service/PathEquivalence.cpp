/*
 * Compares path texts in two stages, first as standardised text and then with symbolic links
 * resolved, and applies the same test across a list.
 */
#include "service/PathEquivalence.h"

#include <algorithm>

#include "platform/data/PathText.h"
#include "platform/user/StandardizedPath.h"
#include "platform/fs/ResolvedPath.h"

namespace corvane::service {

bool pathsAreEquivalent(const std::string& a, const std::string& b, const platform::HomeFolders& homes) {
  if (platform::standardizePath(a, homes) == platform::standardizePath(b, homes)) return true;
  // Resolved paths are standardised again, so both sides are compared in one form.
  return platform::standardizePath(platform::resolveSymlinksInPath(a), homes) ==
         platform::standardizePath(platform::resolveSymlinksInPath(b), homes);
}

bool pathListContainsEquivalent(const std::vector<std::string>& paths, const std::string& path,
                                const platform::HomeFolders& homes) {
  // An empty list gives false.
  return std::any_of(paths.begin(), paths.end(),
                     [&](const std::string& element) { return pathsAreEquivalent(element, path, homes); });
}

}  // namespace corvane::service
