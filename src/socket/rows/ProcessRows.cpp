// Rows of the process commands: listing, ending a process, ending an
// application. Refusals and failures answer only `ok` false.
#include "service/HelperService.h"
#include "service/ProcessService.h"
#include "socket/CommandRows.h"

namespace corvane::socket::rows {

SocketResponse listProcesses(std::string_view, const Request& request) {
  // System processes are listed only when the request asks for them; without the flag they are
  // left to the service to leave out.
  const bool includeSystemProcesses = flagParameter(request, "includeSystemProcesses", false);
  SocketResponse::SuccessPayload payload;
  payload.processes = service::HelperService::shared().processes().listProcesses(includeSystemProcesses);
  return SocketResponse::succeed(std::move(payload));
}

SocketResponse terminateProcess(std::string_view, const Request& request) {
  const auto pid = int32Parameter(request, "pid");
  if (!pid) return SocketResponse::fail("terminateProcess requires pid");
  const bool force = flagParameter(request, "force", false);
  auto& processes = service::HelperService::shared().processes();
  SocketResponse::SuccessPayload payload;
  // The process is captured first and the capture, not the bare pid, is what gets terminated. When
  // no capture can be made, && stops there: nothing is ended and ok is false. Any termination
  // result other than done also gives false.
  const auto snapshot = processes.captureProcess(*pid);
  payload.ok = snapshot && processes.terminateProcess(*snapshot, force) == service::TerminationResult::done;
  return SocketResponse::succeed(std::move(payload));
}

SocketResponse terminateApp(std::string_view, const Request& request) {
  const auto bundleId = textParameter(request, "bundleId");
  // An empty bundleId is refused like a missing one, so no termination is tried without an
  // application being named.
  if (!bundleId || bundleId->empty()) return SocketResponse::fail("terminateApp requires bundleId");
  const bool force = flagParameter(request, "force", false);
  SocketResponse::SuccessPayload payload;
  payload.ok = service::HelperService::shared().processes().terminateApp(*bundleId, force);
  return SocketResponse::succeed(std::move(payload));
}

}  // namespace corvane::socket::rows
