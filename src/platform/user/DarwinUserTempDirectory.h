// The per-user temporary folder, read the way the original platform's
// configuration strings give it; on Linux $TMPDIR or "/tmp".
#pragma once

#include <optional>
#include <string>

#include "platform/user/ConfigurationStrings.h"

namespace corvane::platform {

// The folder as a path text; none when the value is missing or does not fit
// 1024 bytes. Invalid UTF-8 in it is repaired.
std::optional<std::string> darwinUserTempDirectory(const ConfigurationStrings& strings = systemConfigurationStrings());

}  // namespace corvane::platform
