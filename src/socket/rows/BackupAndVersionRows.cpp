// Rows of the iOS-backup and document-version commands.
#include "service/DocumentVersionScanner.h"
#include "service/HelperService.h"
#include "service/RealHomeDirectory.h"
#include "socket/CommandRows.h"

namespace corvane::socket::rows {

SocketResponse scanIOSBackups(std::string_view, const Request&) {
  auto backups = service::HelperService::shared().scanIOSBackups();
  if (!backups) return SocketResponse::fail("scanIOSBackups: cannot read MobileSync/Backup");
  SocketResponse::SuccessPayload payload;
  payload.iosBackups = std::move(*backups);
  return SocketResponse::succeed(std::move(payload));
}

SocketResponse scanDocumentVersions(std::string_view, const Request&) {
  const auto& helper = service::HelperService::shared();
  const std::string home = service::realHomeDirectory(*helper.environment().homes);
  SocketResponse::SuccessPayload payload;
  payload.documentVersions =
      service::DocumentVersionScanner::scan(helper.environment().tools, helper.documentVersionStore(), home);
  return SocketResponse::succeed(std::move(payload));
}

SocketResponse deleteDocumentVersion(std::string_view, const Request& request) {
  const auto documentPath = textParameter(request, "documentPath");
  const auto versionPath = textParameter(request, "versionPath");
  if (!documentPath || documentPath->empty() || !versionPath || versionPath->empty())
    return SocketResponse::fail("deleteDocumentVersion requires documentPath and versionPath");
  const auto& helper = service::HelperService::shared();
  return SocketResponse::okOrError(
      service::DocumentVersionScanner::deleteVersion(helper.documentVersionStore(), *documentPath, *versionPath));
}

}  // namespace corvane::socket::rows
