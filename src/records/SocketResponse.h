// The response envelope: exactly one of `success` (the payload) or `error`.
//
// Each record lists its members once, in fields(): the encoder writes the
// present members in that order under those keys, and the key sets
// (CodingKeys) read the same list. A new reply member is one member and one
// field entry here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/DevToolCacheMeasurement.h"
#include "records/DocumentVersionSnapshotIPC.h"
#include "records/DuplicateFileRecords.h"
#include "records/FileHashIPC.h"
#include "records/FileIdentityIPC.h"
#include "records/GitRootIPC.h"
#include "records/HelperProcessSnapshot.h"
#include "records/IOSBackupIPC.h"
#include "records/ImageMetadataIPC.h"
#include "records/LaunchAgentIPC.h"
#include "records/LeftoverFile.h"
#include "records/LoginWindowItemIPC.h"
#include "records/RecordCodec.h"
#include "records/ScanPathsItem.h"
#include "records/SimulatorRuntimeImageIPC.h"
#include "records/TemporaryFilePage.h"

namespace corvane::records {

struct SocketResponse {
  // One optional member per kind of result; each command fills its own.
  struct SuccessPayload {
    std::optional<bool> hasFullDiskAccess;
    std::optional<bool> pong;
    std::optional<std::vector<LeftoverFile>> leftovers;
    std::optional<std::vector<std::string>> deletedPaths;
    std::optional<std::vector<std::string>> errors;
    std::optional<std::int64_t> freedSpace;
    std::optional<bool> ok;
    std::optional<std::vector<ScanPathsItem>> items;
    std::optional<std::vector<HelperProcessSnapshot>> processes;
    std::optional<std::vector<SimulatorRuntimeImageIPC>> simulatorRuntimes;
    std::optional<std::vector<DocumentVersionSnapshotIPC>> documentVersions;
    std::optional<std::vector<FileHashIPC>> fileHashes;
    std::optional<std::vector<std::string>> subdirectoryNames;
    std::optional<std::vector<std::uint8_t>> thumbnailData;  // Base64 on the wire
    std::optional<ImageMetadataIPC> imageMetadata;
    std::optional<std::vector<GitRootIPC>> gitRoots;
    std::optional<std::vector<FileIdentityIPC>> fileIdentities;
    std::optional<std::vector<LaunchAgentIPC>> launchAgents;
    std::optional<std::vector<LoginWindowItemIPC>> loginWindowItems;
    std::optional<std::vector<IOSBackupIPC>> iosBackups;
    std::optional<DuplicateFileSafety::Discovery> duplicateDiscovery;
    std::optional<DuplicateFileSafety::Digests> duplicateDigests;
    std::optional<DuplicateFileSafety::Result> duplicateCleanup;
    std::optional<bool> scanComplete;
    std::optional<std::vector<DevToolCacheMeasurement>> devToolMeasurements;
    std::optional<UninstallLeftoverRules::TemporaryFilePage> temporaryLeftoverPage;
    std::optional<std::vector<std::string>> capabilities;

    // The members in encoding order, each under its own name.
    static constexpr auto fields() {
      using P = SuccessPayload;
      return std::make_tuple(
          field("hasFullDiskAccess", &P::hasFullDiskAccess), field("pong", &P::pong),
          field("leftovers", &P::leftovers), field("deletedPaths", &P::deletedPaths), field("errors", &P::errors),
          field("freedSpace", &P::freedSpace), field("ok", &P::ok), field("items", &P::items),
          field("processes", &P::processes), field("simulatorRuntimes", &P::simulatorRuntimes),
          field("documentVersions", &P::documentVersions), field("fileHashes", &P::fileHashes),
          field("subdirectoryNames", &P::subdirectoryNames), field("thumbnailData", &P::thumbnailData),
          field("imageMetadata", &P::imageMetadata), field("gitRoots", &P::gitRoots),
          field("fileIdentities", &P::fileIdentities), field("launchAgents", &P::launchAgents),
          field("loginWindowItems", &P::loginWindowItems), field("iosBackups", &P::iosBackups),
          field("duplicateDiscovery", &P::duplicateDiscovery), field("duplicateDigests", &P::duplicateDigests),
          field("duplicateCleanup", &P::duplicateCleanup), field("scanComplete", &P::scanComplete),
          field("devToolMeasurements", &P::devToolMeasurements),
          field("temporaryLeftoverPage", &P::temporaryLeftoverPage), field("capabilities", &P::capabilities));
    }

    // The payload's full key set, in encoding order.
    static constexpr KeySet<SuccessPayload> CodingKeys{};

    // The position of a key text in CodingKeys; none for any other text.
    static constexpr std::optional<std::size_t> codingKey(std::string_view text) { return CodingKeys.index(text); }

    // A payload with exactly ok, deletedPaths, errors and freedSpace.
    static SuccessPayload deletionResult(bool ok, std::vector<std::string> deletedPaths,
                                         std::vector<std::string> errors, std::int64_t freedSpace);

    void encode(JsonWriter& writer) const { encodeRecord(writer, *this); }
  };

  std::optional<SuccessPayload> success;
  std::optional<std::string> error;

  static constexpr auto fields() {
    return std::make_tuple(field("success", &SocketResponse::success), field("error", &SocketResponse::error));
  }
  static constexpr KeySet<SocketResponse> CodingKeys{};

  static SocketResponse succeed(SuccessPayload payload) { return {std::move(payload), std::nullopt}; }
  static SocketResponse fail(std::string text) { return {std::nullopt, std::move(text)}; }
  // {"ok": true} when there is no error, the error otherwise.
  static SocketResponse okOrError(std::optional<std::string> error) {
    if (error) return fail(std::move(*error));
    SuccessPayload payload;
    payload.ok = true;
    return succeed(std::move(payload));
  }

  void encode(JsonWriter& writer) const { encodeRecord(writer, *this); }
};

// The encoded response, or the encoder's failure description.
struct EncodedResponse {
  std::string bytes;
  std::optional<std::string> failure;
};
EncodedResponse encodeResponse(const SocketResponse& response);

}  // namespace corvane::records
