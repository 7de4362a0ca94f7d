// Fuzzes the cleanup plans of "trashVerifiedDuplicates": request bytes ->
// parse -> plan decoding -> a validation-only run. Whatever arrives, the
// decoder either refuses it or gives plans within the limits that encode
// back to what it read, and the row answers with exactly one of "success"
// or "error", touching no file.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/SocketResponse.h"
#include "safety/DuplicateFileRecords.h"
#include "socket/CommandRows.h"
#include "socket/RequestParser.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Plans name paths below the home folder; with none, nothing is ever read.
  setenv("HOME", "/nonexistent-corvane-fuzz-home", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::socket;
  const auto parsed = parseRequest(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;

  const auto* value = requestValue("plans", parsed->object);
  const auto plans = rows::decodeDuplicatePlans(value);
  if (plans) {
    check(plans->size() <= 128);
    std::size_t entries = 0;
    for (const auto& plan : *plans) {
      entries += plan.remove.size();
      // What was decoded encodes back to members equal to those it came from.
      const auto again = corvane::records::decodeRecord<corvane::records::DuplicateFileSafety::Plan>(
          nlohmann::json::parse(corvane::records::encodeToString(plan)));
      check(again && *again == plan);
    }
    check(entries <= 50'000);
  }

  auto request = parsed->object;
  request["validateOnly"] = true;
  const auto response = rows::trashVerifiedDuplicates("trashVerifiedDuplicates", request);
  check(response.success.has_value() != response.error.has_value());
  check(response.error.has_value() == !plans.has_value());
  if (response.success) {
    const auto& cleanup = response.success->duplicateCleanup;
    check(cleanup && cleanup->deletedPaths.empty());
  }
  return 0;
}
