/*
 * Decides whether the update link appears and which page it opens. Both versions must parse into
 * number lists, and ours must compare lower, before the address is built; an equal or newer own
 * version gives no link.
 */
#include "menubar/model/UpdateLink.h"

#include <algorithm>

#include "common/VersionComponents.h"

namespace corvane::menubar {

bool isVersionComponentsLessThan(const std::vector<std::int64_t>& left,
                                 const std::vector<std::int64_t>& right) {
  // Components compare as numbers, not text: {1, 9} is less than {1, 10} because 9 < 10, although
  // "9" sorts after "1".
  return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

std::optional<std::string> helperUpdateUrl(const std::optional<std::string>& ownShortVersion,
                                           std::string_view publishedVersion,
                                           std::string_view firstPreferredLocalisation,
                                           std::string_view siteRoot) {
  if (!ownShortVersion) return std::nullopt;
  const auto published = common::parseVersionComponents(publishedVersion);
  if (!published) return std::nullopt;
  const auto own = common::parseVersionComponents(*ownShortVersion);
  if (!own) return std::nullopt;
  if (!isVersionComponentsLessThan(*own, *published)) return std::nullopt;
  std::string url(siteRoot);
  url += firstPreferredLocalisation == "ru" ? "/ru#extension" : "/#extension";
  return url;
}

}  // namespace corvane::menubar
