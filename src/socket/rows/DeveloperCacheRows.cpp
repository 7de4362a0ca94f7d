// Rows of the developer-tool cache commands.
#include "safety/DevToolCacheMeasurement.h"
#include "service/DeveloperCaches.h"
#include "service/HelperService.h"
#include "socket/CommandRows.h"

namespace corvane::socket::rows {

namespace {

// Measures developer-tool caches and clears them, for two commands that take a list of paths.
// Measuring checks the list here first; clearing hands it to the service, which can refuse the
// request by giving no result.
constexpr std::size_t kMaximumMeasuredPaths = 128;

}  // namespace

// Gives one measurement per path, in the order of the paths; a path listed twice is measured
// twice.
std::vector<safety::DevToolCacheMeasurement> measureDevToolCachePaths(const std::vector<std::string>& paths) {
  std::vector<safety::DevToolCacheMeasurement> measurements;
  measurements.reserve(paths.size());
  for (const auto& path : paths) measurements.push_back(safety::measureDevToolCache(path));
  return measurements;
}

SocketResponse measureDevToolCaches(std::string_view, const Request& request) {
  const auto paths = stringArrayParameter(request, "paths");
  // 128 paths pass, 129 do not. The list is accepted or refused as a whole, before anything is
  // measured.
  if (paths.empty() || paths.size() > kMaximumMeasuredPaths || !allPathsAbsolute(paths))
    return SocketResponse::fail("Invalid measurement paths");
  SocketResponse::SuccessPayload payload;
  payload.devToolMeasurements = measureDevToolCachePaths(paths);
  return SocketResponse::succeed(std::move(payload));
}

SocketResponse deleteDeveloperCaches(std::string_view, const Request& request) {
  const auto paths = stringArrayParameter(request, "paths");
  auto result = service::HelperService::shared().developerCaches().clearDeveloperCaches(paths);
  if (!result) return SocketResponse::fail(std::string(safety::kDeveloperCacheRefusal));
  return SocketResponse::succeed(SocketResponse::SuccessPayload::deletionResult(
      result->ok, std::move(result->deletedPaths), std::move(result->errors), result->freedSpace));
}

}  // namespace corvane::socket::rows
