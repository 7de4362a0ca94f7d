// Rows of the uninstall commands: an application with its leftovers, the
// leftovers of an application that stays, and trashing through the file
// manager.
#include "service/DeletionService.h"
#include "service/HelperService.h"
#include "service/UninstallPlan.h"
#include "socket/CommandRows.h"

namespace corvane::socket::rows {

// Serves "deleteUninstallPlan" and "cleanupInstalledAppLeftovers"; only the
// second keeps the application.
SocketResponse deleteUninstallPlan(std::string_view command, const Request& request) {
  const auto appPath = textParameter(request, "appPath");
  if (!appPath || appPath->empty()) return SocketResponse::fail("deleteUninstallPlan requires appPath");
  const auto leftoverPaths = stringArrayParameter(request, "leftoverPaths");
  const bool moveToTrash = flagParameter(request, "moveToTrash", false);
  const auto bundleId = textParameter(request, "bundleId");
  const auto temporaryPaths = stringArrayParameter(request, "temporaryPaths");
  auto result = service::HelperService::shared().uninstall().deleteUninstallPlan(
      *appPath, leftoverPaths, temporaryPaths, moveToTrash, bundleId, command == "deleteUninstallPlan");
  return SocketResponse::succeed(SocketResponse::SuccessPayload::deletionResult(
      result.ok, std::move(result.deletedPaths), std::move(result.errors), result.freedSpace));
}

SocketResponse trashViaFinder(std::string_view, const Request& request) {
  const auto path = textParameter(request, "path");
  if (!path || path->empty()) return SocketResponse::fail("trashViaFinder requires path");
  return SocketResponse::okOrError(service::HelperService::shared().deletion().trashViaFinder(*path));
}

}  // namespace corvane::socket::rows
