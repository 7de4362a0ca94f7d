// Rows of the duplicate-file commands: discovery, digests and verified
// trashing, all below the process's home folder.
#include "service/DuplicateService.h"
#include "service/HelperService.h"
#include "socket/CommandRows.h"

namespace corvane::socket::rows {

namespace {

namespace Duplicates = safety::DuplicateFileSafety;

// Handles the three steps of duplicate cleanup: finding candidates, digesting them, and trashing
// what the client's plans name. No state is kept here between the steps, so the client sends its
// paths or plans with each request. The limits are checked before the service is called.
constexpr std::size_t kMaximumDuplicateRoots = 128;
constexpr std::size_t kMaximumDuplicateCandidates = 50'000;
constexpr std::size_t kMaximumCleanupPlans = 128;
constexpr std::size_t kMaximumRemoveEntries = 50'000;

service::DuplicateService& duplicates() { return service::HelperService::shared().duplicates(); }

}  // namespace

// Gives nothing when the value is absent, has the wrong shape or is over a limit, so the caller
// has a single refusal to handle. One bad plan rejects the whole list.
std::optional<std::vector<Duplicates::Plan>> decodeDuplicatePlans(const nlohmann::json* value) {
  if (value == nullptr || !value->is_array() || value->size() > kMaximumCleanupPlans) return std::nullopt;
  // The count comes first so that an oversized request is not decoded.
  std::size_t entries = 0;
  for (const auto& plan : *value) {
    if (!plan.is_object()) return std::nullopt;
    const auto remove = plan.find("remove");
    // The array test also protects the count: size() of a JSON string or number is 1 and of null
    // is 0.
    if (remove == plan.end() || !remove->is_array()) return std::nullopt;
    entries += remove->size();
  }
  // The limit applies to the sum over the plans: 30,000 and 20,000 entries pass, 30,000 and 20,001
  // are refused, though neither plan is too large alone.
  if (entries > kMaximumRemoveEntries) return std::nullopt;
  std::vector<Duplicates::Plan> plans;
  if (!records::decodeValue(*value, plans)) return std::nullopt;
  return plans;
}

SocketResponse scanDuplicateCandidates(std::string_view, const Request& request) {
  auto roots = stringArrayParameter(request, "roots");
  if (roots.size() > kMaximumDuplicateRoots) return SocketResponse::fail("Too many duplicate roots");
  std::optional<std::vector<std::string>> given;
  // An empty list is passed on as no list, so the service can tell "no roots given" from a set of
  // roots.
  if (!roots.empty()) given = std::move(roots);
  SocketResponse::SuccessPayload payload;
  payload.duplicateDiscovery = duplicates().discover(given);
  return SocketResponse::succeed(std::move(payload));
}

SocketResponse hashDuplicateCandidates(std::string_view, const Request& request) {
  const auto paths = stringArrayParameter(request, "paths");
  if (paths.size() > kMaximumDuplicateCandidates) return SocketResponse::fail("Too many duplicate candidates");
  const bool sample = flagParameter(request, "sample", false);
  SocketResponse::SuccessPayload payload;
  payload.duplicateDigests = duplicates().digestCandidates(paths, sample);
  return SocketResponse::succeed(std::move(payload));
}

SocketResponse trashVerifiedDuplicates(std::string_view, const Request& request) {
  const auto plans = decodeDuplicatePlans(requestValue("plans", request));
  if (!plans) return SocketResponse::fail("Invalid duplicate cleanup plan");
  const bool validateOnly = flagParameter(request, "validateOnly", false);
  SocketResponse::SuccessPayload payload;
  payload.duplicateCleanup = duplicates().trashVerified(*plans, validateOnly);
  return SocketResponse::succeed(std::move(payload));
}

}  // namespace corvane::socket::rows
