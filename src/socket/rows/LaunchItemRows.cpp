// Rows of the launch-agent and login-window item commands.
#include "service/HelperService.h"
#include "service/LaunchItems.h"
#include "socket/CommandRows.h"

namespace corvane::socket::rows {

// Lists launch agents and login-window items and disables single ones, through the shared helper's
// launch-item service. The two readers give an error reply when the service has no result, which
// keeps an unreadable source apart from one with no items. The two disabling commands need a
// non-empty path and turn the service's outcome directly into the reply.
SocketResponse readLaunchAgents(std::string_view, const Request&) {
  auto agents = service::HelperService::shared().launchItems().readLaunchAgents();
  if (!agents) return SocketResponse::fail("readLaunchAgents: cannot read ~/Library/LaunchAgents");
  SocketResponse::SuccessPayload payload;
  payload.launchAgents = std::move(*agents);
  return SocketResponse::succeed(std::move(payload));
}

SocketResponse disableLaunchAgent(std::string_view, const Request& request) {
  const auto path = textParameter(request, "path");
  // The presence test must come first, since the value is dereferenced right after it.
  if (!path || path->empty()) return SocketResponse::fail("disableLaunchAgent requires path");
  return SocketResponse::okOrError(service::HelperService::shared().launchItems().disableLaunchAgent(*path));
}

SocketResponse readLoginWindowItems(std::string_view, const Request&) {
  auto items = service::HelperService::shared().launchItems().readLoginWindowItems();
  if (!items) return SocketResponse::fail("readLoginWindowItems: cannot read loginwindow.plist");
  SocketResponse::SuccessPayload payload;
  payload.loginWindowItems = std::move(*items);
  return SocketResponse::succeed(std::move(payload));
}

SocketResponse disableLoginWindowItem(std::string_view, const Request& request) {
  const auto targetPath = textParameter(request, "targetPath");
  // An empty target is refused here, so the service is not asked to match an item against an empty
  // path.
  if (!targetPath || targetPath->empty()) return SocketResponse::fail("disableLoginWindowItem requires targetPath");
  return SocketResponse::okOrError(service::HelperService::shared().launchItems().disableLoginWindowItem(*targetPath));
}

}  // namespace corvane::socket::rows
