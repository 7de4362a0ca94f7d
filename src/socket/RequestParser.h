// Turning request bytes into a command and its request object.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvane::socket {

// Deeper nesting than this is refused as invalid JSON.
inline constexpr int kMaxJsonDepth = 512;

struct ParsedRequest {
  std::string command;
  nlohmann::json object;  // the whole request, "command" included
};

// A usable request: valid UTF-8 JSON, nesting within kMaxJsonDepth, an object
// at the top level with a string member "command". None otherwise.
std::optional<ParsedRequest> parseRequest(std::string_view bytes);

}  // namespace corvane::socket
