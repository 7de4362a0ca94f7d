// Rows of the deletion commands.
#include "service/DeletionService.h"
#include "service/HelperService.h"
#include "socket/CommandRows.h"

namespace corvane::socket::rows {

// Reads a list of paths and two flags from the request, has the shared deletion service act on
// them, and reports the outcome.
SocketResponse deletePaths(std::string_view, const Request& request) {
  auto paths = stringArrayParameter(request, "paths");
  if (paths.empty()) return SocketResponse::fail("deletePaths requires non-empty paths array");
  const bool moveToTrash = flagParameter(request, "moveToTrash", false);
  const bool clearDirectoryContents = flagParameter(request, "clearDirectoryContents", false);
  auto result = service::HelperService::shared().deletion().deletePaths(paths, moveToTrash, clearDirectoryContents);
  // The response succeeds even when result.ok is false; callers must read that flag and the errors
  // in the payload.
  return SocketResponse::succeed(SocketResponse::SuccessPayload::deletionResult(
      result.ok, std::move(result.deletedPaths), std::move(result.errors), result.freedSpace));
}

}  // namespace corvane::socket::rows
