// Rows of the status and file-information commands.
#include "service/HelperService.h"
#include "service/StatusService.h"
#include "socket/CommandRows.h"

namespace corvane::socket::rows {

// Paths without an identity are dropped, so the list can be shorter than the request. Callers must
// match records by path, not by position: three paths with the second one missing give two
// records.
std::vector<records::FileIdentityIPC> fileIdentityIPCList(const std::vector<std::string>& paths) {
  const auto& status = service::HelperService::shared().status();
  std::vector<records::FileIdentityIPC> records;
  for (const auto& path : paths) {
    const auto identity = status.fileIdentity(path);
    if (!identity) continue;
    // Widens whole seconds to a double and keeps an absent time absent; turning it into 0 would
    // read as a real date.
    const auto seconds = [](const std::optional<std::int64_t>& value) -> std::optional<double> {
      if (!value) return std::nullopt;
      return static_cast<double>(*value);
    };
    records.push_back({path, identity->device, identity->inode, identity->privateSize,
                       seconds(identity->createdAt), seconds(identity->modifiedAt)});
  }
  return records;
}

SocketResponse getStatus(std::string_view, const Request& request) {
  const auto& status = service::HelperService::shared().status();
  // The version is optional and is passed on even when absent. It is handed over before the status
  // is read for the answer.
  status.acceptPublishedHelperVersion(textParameter(request, "publishedHelperVersion"));
  SocketResponse::SuccessPayload payload;
  payload.hasFullDiskAccess = status.hasFullDiskAccess();
  // A fixed list by which a client can learn that the helper knows this command, without trying
  // it.
  payload.capabilities = std::vector<std::string>{"cleanupInstalledAppLeftovers"};
  return SocketResponse::succeed(std::move(payload));
}

SocketResponse fileIdentities(std::string_view, const Request& request) {
  const auto paths = stringArrayParameter(request, "paths");
  if (paths.empty()) return SocketResponse::fail("fileIdentities requires non-empty paths array");
  SocketResponse::SuccessPayload payload;
  // When no path has an identity the answer is still a success, with an empty list.
  payload.fileIdentities = fileIdentityIPCList(paths);
  return SocketResponse::succeed(std::move(payload));
}

SocketResponse hashFiles(std::string_view, const Request& request) {
  const auto paths = stringArrayParameter(request, "paths");
  if (paths.empty()) return SocketResponse::fail("hashFiles requires non-empty paths array");
  std::vector<records::FileHashIPC> hashes;
  // One record is made per pair the service returns, so a path it leaves out has no record, and a
  // request where nothing was hashed still succeeds with an empty list. auto& gives access to the
  // returned elements themselves, which lets the texts be moved.
  for (auto& [path, digest] : service::HelperService::shared().status().hashFiles(paths)) hashes.push_back({std::move(path), std::move(digest)});
  SocketResponse::SuccessPayload payload;
  payload.fileHashes = std::move(hashes);
  return SocketResponse::succeed(std::move(payload));
}

SocketResponse generateThumbnail(std::string_view, const Request& request) {
  const auto path = textParameter(request, "path");
  if (!path) return SocketResponse::fail("generateThumbnail requires path");
  // 120 applies only when the size is absent; the value is not range-checked here.
  const auto maxPixelSize = int64Parameter(request, "maxPixelSize").value_or(120);
  SocketResponse::SuccessPayload payload;
  payload.thumbnailData = service::HelperService::shared().status().generateThumbnail(*path, maxPixelSize);
  return SocketResponse::succeed(std::move(payload));
}

SocketResponse getImageMetadata(std::string_view, const Request& request) {
  const auto path = textParameter(request, "path");
  if (!path) return SocketResponse::fail("getImageMetadata requires path");
  SocketResponse::SuccessPayload payload;
  // The result is stored as returned, without a failure branch; only a missing path is an error.
  payload.imageMetadata = service::HelperService::shared().status().getImageMetadata(*path);
  return SocketResponse::succeed(std::move(payload));
}

}  // namespace corvane::socket::rows
