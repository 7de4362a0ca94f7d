// One helper per user and container: an exclusive flock on a lock file in
// the container folder, held for the life of the process (the kernel drops
// it when the process ends, however it ends).
#pragma once

#include <string>
#include <variant>

#include "platform/fs/UniqueFd.h"

namespace corvane::platform {

inline constexpr const char* kInstanceLockName = "CorvaneHelper.lock";

struct InstanceHeldElsewhere {};
// The lock could not be tried at all (the folder is refused or unusable).
struct InstanceLockUnavailable {
  std::string reason;
};

// The held lock (keep the descriptor open), or why there is none.
std::variant<UniqueFd, InstanceHeldElsewhere, InstanceLockUnavailable> claimInstance(const std::string& folder);

}  // namespace corvane::platform
