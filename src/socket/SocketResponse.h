// The response envelope: exactly one of `success` (the payload) or `error`.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "safety/DevToolCacheMeasurement.h"
#include "safety/TemporaryFiles.h"
#include "service/HelperProcessSnapshot.h"
#include "records/IOSBackupIPC.h"
#include "records/DocumentVersionSnapshotIPC.h"
#include "socket/DuplicateRecordCodec.h"
#include "records/FileHashIPC.h"
#include "records/FileIdentityIPC.h"
#include "records/GitRootIPC.h"
#include "records/ImageMetadataIPC.h"
#include "records/LaunchAgentIPC.h"
#include "records/LeftoverFile.h"
#include "records/LoginWindowItemIPC.h"
#include "records/ScanPathsItem.h"
#include "records/SimulatorRuntimeImageIPC.h"

namespace corvane::socket {

struct SocketResponse {
  // One optional member per kind of result; each command fills its own.
  // Members are encoded in declaration order, under the keys of CodingKeys.
  struct SuccessPayload {
    std::optional<bool> hasFullDiskAccess;
    std::optional<bool> pong;
    std::optional<std::vector<records::LeftoverFile>> leftovers;
    std::optional<std::vector<std::string>> deletedPaths;
    std::optional<std::vector<std::string>> errors;
    std::optional<std::int64_t> freedSpace;
    std::optional<bool> ok;
    std::optional<std::vector<records::ScanPathsItem>> items;
    std::optional<std::vector<service::HelperProcessSnapshot>> processes;
    std::optional<std::vector<records::SimulatorRuntimeImageIPC>> simulatorRuntimes;
    std::optional<std::vector<records::DocumentVersionSnapshotIPC>> documentVersions;
    std::optional<std::vector<records::FileHashIPC>> fileHashes;
    std::optional<std::vector<std::string>> subdirectoryNames;
    std::optional<std::vector<std::uint8_t>> thumbnailData;  // Base64 on the wire
    std::optional<records::ImageMetadataIPC> imageMetadata;
    std::optional<std::vector<records::GitRootIPC>> gitRoots;
    std::optional<std::vector<records::FileIdentityIPC>> fileIdentities;
    std::optional<std::vector<records::LaunchAgentIPC>> launchAgents;
    std::optional<std::vector<records::LoginWindowItemIPC>> loginWindowItems;
    std::optional<std::vector<records::IOSBackupIPC>> iosBackups;
    std::optional<safety::DuplicateFileSafety::Discovery> duplicateDiscovery;
    std::optional<safety::DuplicateFileSafety::Digests> duplicateDigests;
    std::optional<safety::DuplicateFileSafety::Result> duplicateCleanup;
    std::optional<bool> scanComplete;
    std::optional<std::vector<safety::DevToolCacheMeasurement>> devToolMeasurements;
    std::optional<safety::UninstallLeftoverRules::TemporaryFilePage> temporaryLeftoverPage;
    std::optional<std::vector<std::string>> capabilities;

    // The payload's full key set, in encoding order.
    static constexpr std::array<std::string_view, 27> CodingKeys = {
        "hasFullDiskAccess", "pong",          "leftovers",          "deletedPaths",
        "errors",            "freedSpace",    "ok",                 "items",
        "processes",         "simulatorRuntimes", "documentVersions", "fileHashes",
        "subdirectoryNames", "thumbnailData", "imageMetadata",      "gitRoots",
        "fileIdentities",    "launchAgents",  "loginWindowItems",   "iosBackups",
        "duplicateDiscovery", "duplicateDigests", "duplicateCleanup", "scanComplete",
        "devToolMeasurements", "temporaryLeftoverPage", "capabilities"};

    // The position of a key text in CodingKeys; none for any other text.
    static std::optional<std::size_t> codingKey(std::string_view text);

    // A payload with exactly ok, deletedPaths, errors and freedSpace.
    static SuccessPayload deletionResult(bool ok, std::vector<std::string> deletedPaths,
                                         std::vector<std::string> errors, std::int64_t freedSpace);

    void encode(records::JsonWriter& writer) const;
  };

  std::optional<SuccessPayload> success;
  std::optional<std::string> error;

  static SocketResponse succeed(SuccessPayload payload) { return {std::move(payload), std::nullopt}; }
  static SocketResponse fail(std::string text) { return {std::nullopt, std::move(text)}; }
  // {"ok": true} when there is no error, the error otherwise.
  static SocketResponse okOrError(std::optional<std::string> error) {
    if (error) return fail(std::move(*error));
    SuccessPayload payload;
    payload.ok = true;
    return succeed(std::move(payload));
  }

  void encode(records::JsonWriter& writer) const;
};

// The encoded response, or the encoder's failure description.
struct EncodedResponse {
  std::string bytes;
  std::optional<std::string> failure;
};
EncodedResponse encodeResponse(const SocketResponse& response);

}  // namespace corvane::socket
