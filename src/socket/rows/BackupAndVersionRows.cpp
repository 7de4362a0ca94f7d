// Rows of the iOS-backup and document-version commands.
#include "service/BackupsAndVersions.h"
#include "service/HelperService.h"
#include "socket/CommandRows.h"

namespace corvane::socket::rows {

// Answers three commands by calling the shared helper's backups-and-versions service and wrapping
// the outcome in a response. The backup scan can fail as a whole: no result becomes an error
// reply, while a result that is present but holds nothing still succeeds. The version scan has no
// failure branch, so its reply is a success.
SocketResponse scanIOSBackups(std::string_view, const Request&) {
  auto backups = service::HelperService::shared().backupsAndVersions().scanIOSBackups();
  if (!backups) return SocketResponse::fail("scanIOSBackups: cannot read MobileSync/Backup");
  SocketResponse::SuccessPayload payload;
  payload.iosBackups = std::move(*backups);
  return SocketResponse::succeed(std::move(payload));
}

SocketResponse scanDocumentVersions(std::string_view, const Request&) {
  SocketResponse::SuccessPayload payload;
  payload.documentVersions = service::HelperService::shared().backupsAndVersions().scanDocumentVersions();
  return SocketResponse::succeed(std::move(payload));
}

SocketResponse deleteDocumentVersion(std::string_view, const Request& request) {
  const auto documentPath = textParameter(request, "documentPath");
  const auto versionPath = textParameter(request, "versionPath");
  // Presence is tested before each dereference, and an absent parameter gets the same refusal as
  // an empty one.
  if (!documentPath || documentPath->empty() || !versionPath || versionPath->empty())
    return SocketResponse::fail("deleteDocumentVersion requires documentPath and versionPath");
  return SocketResponse::okOrError(
      service::HelperService::shared().backupsAndVersions().deleteDocumentVersion(*documentPath, *versionPath));
}

}  // namespace corvane::socket::rows
