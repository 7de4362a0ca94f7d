// Reading command parameters from the flat request object. Each parameter
// has one of four kinds; a member of the wrong JSON type (null included)
// counts as not given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::socket {

using Request = nlohmann::json;  // always an object

// The member under exactly that key, if any.
const nlohmann::json* requestValue(std::string_view key, const Request& request);

// A JSON string; anything else is not given.
std::optional<std::string> textParameter(const Request& request, std::string_view key);

// JSON true/false, or a number that is exactly 1 or 0; otherwise the default.
bool flagParameter(const Request& request, std::string_view key, bool defaultValue);

// A JSON number (truncated toward zero) or boolean (1/0); not given when the
// member is of another type or its value does not fit the width.
std::optional<std::int64_t> int64Parameter(const Request& request, std::string_view key);
std::optional<std::int32_t> int32Parameter(const Request& request, std::string_view key);

// The string elements of a JSON array, in order; the empty list otherwise.
std::vector<std::string> stringArrayParameter(const Request& request, std::string_view key);

// True when every path begins with "/" (also for the empty list).
bool allPathsAbsolute(const std::vector<std::string>& paths);

}  // namespace corvane::socket
