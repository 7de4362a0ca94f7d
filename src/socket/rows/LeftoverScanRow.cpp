// The row of the leftover scan.
#include "service/HelperService.h"
#include "service/LeftoverScan.h"
#include "socket/CommandRows.h"
#include "records/LeftoverFile.h"

namespace corvane::socket::rows {

// Only a missing bundleId is refused; an empty text is not tested for here. appPath is optional
// and goes to the scan still wrapped, so the scan itself must handle the case without an
// application path.
SocketResponse scanLeftovers(std::string_view, const Request& request) {
  const auto bundleIdentifier = textParameter(request, "bundleId");
  if (!bundleIdentifier) return SocketResponse::fail("scanLeftovers requires bundleId");
  const auto applicationPath = textParameter(request, "appPath");
  SocketResponse::SuccessPayload payload;
  payload.leftovers = service::HelperService::shared().leftoverScan().scanLeftovers(*bundleIdentifier, applicationPath);
  return SocketResponse::succeed(std::move(payload));
}

}  // namespace corvane::socket::rows
