#include "socket/RequestParser.h"

#include "records/JsonReader.h"

namespace corvane::socket {

namespace {

// Nesting depth of arrays and objects, strings skipped; stops early once the
// limit is passed, so a hostile request costs one linear scan at most.
bool nestingWithinLimit(std::string_view bytes) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '[':
      case '{':
        if (++depth > kMaxJsonDepth) return false;
        break;
      case ']':
      case '}': --depth; break;
      default: break;
    }
  }
  return true;
}

}  // namespace

std::optional<ParsedRequest> parseRequest(std::string_view bytes) {
  if (!nestingWithinLimit(bytes)) return std::nullopt;
  nlohmann::json object;
  try {
    object = records::parseJson(bytes);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // malformed, invalid UTF-8, or a number out of range
  }
  if (!object.is_object()) return std::nullopt;
  const auto command = object.find("command");
  if (command == object.end() || !command->is_string()) return std::nullopt;
  std::string name = command->get<std::string>();
  return ParsedRequest{std::move(name), std::move(object)};
}

}  // namespace corvane::socket
