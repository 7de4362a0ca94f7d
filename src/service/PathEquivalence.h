// Whether two path texts name the same item, as the uninstall plans decide
// whether the application they were asked to remove is gone.
#pragma once

#include <string>
#include <vector>

namespace corvane::platform {
class HomeFolders;
}  // namespace corvane::platform

namespace corvane::service {

// Equal standardised forms, else equal once symbolic links are resolved; a
// leading "~" names the process's home folder of `homes`, the request's.
bool pathsAreEquivalent(const std::string& a, const std::string& b, const platform::HomeFolders& homes);
// pathsAreEquivalent for the path and some element, in list order.
bool pathListContainsEquivalent(const std::vector<std::string>& paths, const std::string& path,
                                const platform::HomeFolders& homes);

}  // namespace corvane::service
