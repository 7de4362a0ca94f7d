// Rows of the developer-tool cache commands.
#include "platform/user/HomeFolders.h"
#include "safety/DeveloperCacheRules.h"
#include "service/HelperService.h"
#include "socket/CommandRows.h"

namespace corvane::socket::rows {

namespace {

constexpr std::size_t kMaximumMeasuredPaths = 128;
constexpr std::size_t kMaximumClearedFolders = 32;

}  // namespace

std::vector<safety::DevToolCacheMeasurement> measureDevToolCachePaths(const std::vector<std::string>& paths) {
  std::vector<safety::DevToolCacheMeasurement> measurements;
  measurements.reserve(paths.size());
  for (const auto& path : paths) measurements.push_back(safety::DevToolCacheMeasurement::measure(path));
  return measurements;
}

SocketResponse measureDevToolCaches(std::string_view, const Request& request) {
  const auto paths = stringArrayParameter(request, "paths");
  if (paths.empty() || paths.size() > kMaximumMeasuredPaths || !allPathsAbsolute(paths))
    return SocketResponse::fail("Invalid measurement paths");
  SocketResponse::SuccessPayload payload;
  payload.devToolMeasurements = measureDevToolCachePaths(paths);
  return SocketResponse::succeed(std::move(payload));
}

SocketResponse deleteDeveloperCaches(std::string_view, const Request& request) {
  const auto paths = stringArrayParameter(request, "paths");
  const std::string home = platform::systemHomeFolders().processHome();
  auto held = paths.empty() || paths.size() > kMaximumClearedFolders
                  ? std::nullopt
                  : safety::holdDeveloperCachePaths(paths, home, safety::systemRunningBundlePaths);
  if (!held) return SocketResponse::fail(std::string(safety::kDeveloperCacheRefusal));
  // The folders are cleared through the link-free chain the guard held, each
  // judged again by where it is when cleared.
  const auto stillACacheFolder = [&](const std::string& path, const std::string& location) {
    return safety::developerCacheLocationRefusal(path, location, home);
  };
  auto result =
      service::HelperService::shared().deleteHeldPaths(paths, std::move(*held), false, true, stillACacheFolder);
  return SocketResponse::succeed(SocketResponse::SuccessPayload::deletionResult(
      result.ok, std::move(result.deletedPaths), std::move(result.errors), result.freedSpace));
}

}  // namespace corvane::socket::rows
