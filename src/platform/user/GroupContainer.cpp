/*
 * Picks a group's container folder: a non-empty environment override wins whatever the group
 * identifier, else a path is built under the user's home.
 */
#include "platform/user/GroupContainer.h"

#include <cstdlib>

namespace corvane::platform {

std::optional<std::string> EnvironmentGroupContainerLocator::systemContainer(
    std::string_view) const {
  const char* path = std::getenv("CORVANE_GROUP_CONTAINER");
  if (path == nullptr || *path == '\0') return std::nullopt;
  return std::string(path);
}

GroupContainerLocator& systemGroupContainerLocator() {
  static EnvironmentGroupContainerLocator locator;
  return locator;
}

std::string groupContainerPath(std::string_view groupIdentifier,
                               const GroupContainerLocator& locator,
                               const HomeFolders& homes) {
  // Trailing slashes are dropped, so "/srv/box//" becomes "/srv/box", but a lone "/" is kept.
  if (auto container = locator.systemContainer(groupIdentifier)) {
    while (container->size() > 1 && container->back() == '/') container->pop_back();
    return *container;
  }
  // The argument of value_or is evaluated first, so "~" is expanded even when the database home
  // exists.
  std::string home = homes.userDatabaseHome().value_or(expandTilde("~", homes));
  return home + "/Library/Group Containers/" + std::string(groupIdentifier);
}

}  // namespace corvane::platform
