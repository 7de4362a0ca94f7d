// The per-user cache folder of the original platform's configuration
// strings; none on Linux unless a provider supplies one.
#pragma once

#include <optional>
#include <string>

#include "platform/user/ConfigurationStrings.h"

namespace corvane::service {

// The folder without its one trailing "/"; none when the value is missing or
// does not fit 1024 bytes. Invalid UTF-8 in it is repaired.
std::optional<std::string> darwinUserCacheDirectory(
    const platform::ConfigurationStrings& strings = platform::systemConfigurationStrings());

}  // namespace corvane::service
