// The parser itself is iterative; the depth limit keeps the recursive copy,
// compare and destroy of the resulting value within a small stack.
#include "platform/codesign/UntrustedJson.h"

namespace corvane::platform::codesign {

std::optional<nlohmann::json> parseUntrustedJson(std::string_view text) {
  bool tooDeep = false;
  auto limitDepth = [&](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
    if (depth > kMaxJsonDepth) tooDeep = true;
    return !tooDeep;  // drop everything once too deep, so nothing deep is built
  };
  nlohmann::json value = nlohmann::json::parse(text, limitDepth, /*allow_exceptions=*/false);
  if (tooDeep || value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace corvane::platform::codesign
