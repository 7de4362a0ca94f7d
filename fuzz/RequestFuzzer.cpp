// Fuzzes the request path: bytes -> parse -> dispatch -> encode. Whatever
// arrives, the helper must either answer with exactly one of "success" or
// "error" in valid JSON, or (for an unreadable request) the "Invalid JSON"
// error, and never crash.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "socket/CommandDispatcher.h"
#include "socket/RequestParser.h"
#include "socket/SocketResponse.h"

namespace {

// Known commands that only read their parameters and touch nothing outside
// them run for real; the others (deletions, scans of whole trees, process
// control, settings) are skipped, so fuzzing neither changes nor walks the
// machine. Unknown names always run: they exercise the dispatcher frame.
const std::set<std::string_view> kCommandsRunHere = {"ping", "fileIdentities", "getImageMetadata", "generateThumbnail"};

bool runsHere(std::string_view command) {
  if (kCommandsRunHere.contains(command)) return true;
  for (const auto& entry : corvane::socket::commandTable())
    if (entry.name == command) return false;
  return true;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Keep reads away from the real home folder.
  setenv("HOME", "/nonexistent-corvane-fuzz-home", 1);
  setenv("CORVANE_GROUP_CONTAINER", "/nonexistent-corvane-fuzz-container", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::socket;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  SocketResponse response;
  if (const auto parsed = parseRequest(bytes)) {
    check(parsed->object.is_object());
    if (!runsHere(parsed->command)) return 0;
    response = handleCommand(parsed->command, parsed->object);
  } else {
    response = SocketResponse::fail("Invalid JSON");
  }
  check(response.success.has_value() != response.error.has_value());

  const auto encoded = encodeResponse(response);
  if (encoded.failure) return 0;  // answered with "Encode failed"
  const auto reply = nlohmann::json::parse(encoded.bytes, nullptr, /*allow_exceptions=*/false);
  check(!reply.is_discarded() && reply.is_object() && reply.size() == 1);
  check(reply.contains("success") ? reply["success"].is_object() : reply["error"].is_string());
  return 0;
}
