// The shared container folder of an application group. Linux has no system
// container, so the folder under the user's home is used unless an override
// names another one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/user/HomeFolders.h"

namespace corvane::platform {

// The main application, and the group whose container it shares with the
// helper.
inline constexpr std::string_view kMainApplicationIdentifier = "com.corvane.zav";
inline constexpr std::string_view kAppGroupIdentifier = "group.com.corvane.zav";

class GroupContainerLocator {
 public:
  virtual ~GroupContainerLocator() = default;
  // The container folder the system gives for the group, if any.
  virtual std::optional<std::string> systemContainer(std::string_view groupIdentifier) const = 0;
};

// Gives the folder named by $CORVANE_GROUP_CONTAINER, when set, and none
// otherwise.
class EnvironmentGroupContainerLocator final : public GroupContainerLocator {
 public:
  std::optional<std::string> systemContainer(std::string_view groupIdentifier) const override;
};

GroupContainerLocator& systemGroupContainerLocator();

// The group's folder: the system container, else the user-database home (or
// "~" expanded) + "/Library/Group Containers/" + the group identifier.
std::string groupContainerPath(std::string_view groupIdentifier,
                               const GroupContainerLocator& locator,
                               const HomeFolders& homes);

}  // namespace corvane::platform
