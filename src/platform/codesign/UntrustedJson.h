// Parsing JSON that comes from outside: bounded nesting, valid UTF-8, no
// exceptions. Used for signature records and entitlements files.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvane::platform::codesign {

inline constexpr int kMaxJsonDepth = 64;

// None when the text is not one complete JSON value or nests deeper than
// kMaxJsonDepth.
std::optional<nlohmann::json> parseUntrustedJson(std::string_view text);

}  // namespace corvane::platform::codesign
