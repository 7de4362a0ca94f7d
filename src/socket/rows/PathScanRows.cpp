// Rows of the path scans and listings, and of the project-root lookup.
#include "service/HelperService.h"
#include "service/PathScans.h"
#include "socket/CommandRows.h"

namespace corvane::socket::rows {

// Wraps bare paths as items without looking at the disk: size is a fixed 0 and the third field a
// fixed true, so neither is a measurement. The last two fields stay empty.
std::vector<records::ScanPathsItem> darwinCacheItems(const std::vector<std::string>& paths) {
  std::vector<records::ScanPathsItem> items;
  items.reserve(paths.size());
  for (const auto& path : paths) items.push_back({path, 0, true, std::nullopt, std::nullopt});
  return items;
}

// Iterating a std::map gives the records in path order, not request order, and a path asked for
// twice yields one record. A path without a root keeps its record, with an empty root.
std::vector<records::GitRootIPC> gitRootIPCList(const std::map<std::string, std::optional<std::string>>& roots) {
  std::vector<records::GitRootIPC> records;
  records.reserve(roots.size());
  for (const auto& [path, root] : roots) records.push_back({path, root});
  return records;
}

SocketResponse scanPaths(std::string_view, const Request& request) {
  const auto paths = stringArrayParameter(request, "paths");
  // The parameter has no separate state for "missing" here: an empty list is the one sign of
  // unusable input, so it is refused before the service is reached.
  if (paths.empty()) return SocketResponse::fail("scanPaths requires non-empty paths array");
  // The default applies only when the number is absent; zero or a negative value is handed on
  // unchanged.
  const auto maxItems = int64Parameter(request, "maxItems").value_or(10000);
  const bool reportMeasurements = flagParameter(request, "reportMeasurements", false);
  SocketResponse::SuccessPayload payload;
  payload.items = service::HelperService::shared().pathScans().scanPaths(paths, maxItems, reportMeasurements);
  return SocketResponse::succeed(std::move(payload));
}

SocketResponse listDirectory(std::string_view, const Request& request) {
  const auto path = textParameter(request, "path");
  if (!path) return SocketResponse::fail("listDirectory requires path");
  const bool measureSizes = flagParameter(request, "measureSizes", true);
  auto items = service::HelperService::shared().pathScans().listDirectory(*path, measureSizes);
  // An empty optional means the folder could not be read, while an empty list is a success for an
  // empty folder. This check must stay ahead of the dereference below.
  if (!items) return SocketResponse::fail("listDirectory: cannot read " + *path);
  SocketResponse::SuccessPayload payload;
  payload.items = std::move(*items);
  return SocketResponse::succeed(std::move(payload));
}

SocketResponse listSubdirectories(std::string_view, const Request& request) {
  const auto path = textParameter(request, "path");
  if (!path) return SocketResponse::fail("listSubdirectories requires path");
  const auto excludeNames = stringArrayParameter(request, "excludeNames");
  SocketResponse::SuccessPayload payload;
  // There is no failure branch, unlike listDirectory: whatever the scan returns is answered as a
  // success, so a client cannot tell an unreadable folder from one without subfolders.
  payload.subdirectoryNames = service::HelperService::shared().pathScans().listSubdirectories(*path, excludeNames);
  return SocketResponse::succeed(std::move(payload));
}

SocketResponse findLargeFiles(std::string_view, const Request& request) {
  const auto paths = stringArrayParameter(request, "paths");
  if (paths.empty()) return SocketResponse::fail("findLargeFiles requires non-empty paths array");
  const auto maxItems = int64Parameter(request, "maxItems").value_or(5000);
  // The default is 100 * 1024 * 1024.
  const auto minSize = int64Parameter(request, "minSize").value_or(104857600);
  const bool preferLogicalSize = flagParameter(request, "preferLogicalSize", false);
  const auto excludeDirectoryNames = stringArrayParameter(request, "excludeDirectoryNames");
  const auto excludeDirectorySuffixes = stringArrayParameter(request, "excludeDirectorySuffixes");
  // The service takes minSize before maxItems, the reverse of the reading order above. Both come
  // from int64Parameter, so swapping them would still compile.
  auto scan = service::HelperService::shared().pathScans().findLargeFiles(paths, minSize, maxItems, preferLogicalSize,
                                                             excludeDirectoryNames, excludeDirectorySuffixes);
  SocketResponse::SuccessPayload payload;
  payload.items = std::move(scan.items);
  // Only the items member was moved from, so the flag can still be read. It tells the client
  // whether the list can be taken as whole.
  payload.scanComplete = scan.complete;
  return SocketResponse::succeed(std::move(payload));
}

SocketResponse scanDarwinUserCaches(std::string_view, const Request&) {
  SocketResponse::SuccessPayload payload;
  payload.items = darwinCacheItems(service::HelperService::shared().pathScans().scanDarwinUserCaches());
  return SocketResponse::succeed(std::move(payload));
}

// stopAt may be empty and is passed on as it is; only paths is required.
SocketResponse findGitRoots(std::string_view, const Request& request) {
  const auto paths = stringArrayParameter(request, "paths");
  if (paths.empty()) return SocketResponse::fail("findGitRoots requires non-empty paths array");
  const auto stopAt = stringArrayParameter(request, "stopAt");
  const auto roots = service::HelperService::shared().pathScans().findProjectRoots(paths, stopAt);
  SocketResponse::SuccessPayload payload;
  payload.gitRoots = gitRootIPCList(roots);
  return SocketResponse::succeed(std::move(payload));
}

}  // namespace corvane::socket::rows
