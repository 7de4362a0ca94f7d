/*
 * Turns a response into JSON text through one JsonWriter: encodeResponse passes it to the
 * envelope, which passes it on to the payload, which writes the members that are set. No step
 * tests for failure on the way; the writer is asked once at the end, before its text is taken.
 */
#include "socket/SocketResponse.h"

namespace corvane::socket {

namespace {

// Unset and empty differ on the wire: an unset optional writes no key, while a set false or an
// empty list is written.
template <class T>
void member(records::JsonWriter& w, std::string_view key, const std::optional<T>& value) {
  using records::encodeValue;
  if (!value) return;
  w.key(key);
  // Chosen by type at compile time, so a byte vector under any key becomes Base64 text.
  if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
    w.base64(*value);
  } else {
    records::encodeValue(w, *value);
  }
}

}  // namespace

std::optional<std::size_t> SocketResponse::SuccessPayload::codingKey(std::string_view text) {
  // An exact, case-sensitive match: "hasFullDiskAccess" gives 0 and "capabilities" gives 26.
  for (std::size_t i = 0; i < CodingKeys.size(); ++i)
    if (CodingKeys[i] == text) return i;
  return std::nullopt;
}

SocketResponse::SuccessPayload SocketResponse::SuccessPayload::deletionResult(
    bool ok, std::vector<std::string> deletedPaths, std::vector<std::string> errors,
    std::int64_t freedSpace) {
  SuccessPayload payload;
  payload.ok = ok;
  // Set even when the list is empty, so a deletion that removed nothing still reports its
  // deletedPaths.
  payload.deletedPaths = std::move(deletedPaths);
  payload.errors = std::move(errors);
  payload.freedSpace = freedSpace;
  return payload;
}

void SocketResponse::SuccessPayload::encode(records::JsonWriter& w) const {
  // The keys are repeated by hand in the order of CodingKeys, so a new member needs a line here as
  // well as a key and a larger array size there.
  w.beginObject();
  member(w, "hasFullDiskAccess", hasFullDiskAccess);
  member(w, "pong", pong);
  member(w, "leftovers", leftovers);
  member(w, "deletedPaths", deletedPaths);
  member(w, "errors", errors);
  member(w, "freedSpace", freedSpace);
  member(w, "ok", ok);
  member(w, "items", items);
  member(w, "processes", processes);
  member(w, "simulatorRuntimes", simulatorRuntimes);
  member(w, "documentVersions", documentVersions);
  member(w, "fileHashes", fileHashes);
  member(w, "subdirectoryNames", subdirectoryNames);
  member(w, "thumbnailData", thumbnailData);
  member(w, "imageMetadata", imageMetadata);
  member(w, "gitRoots", gitRoots);
  member(w, "fileIdentities", fileIdentities);
  member(w, "launchAgents", launchAgents);
  member(w, "loginWindowItems", loginWindowItems);
  member(w, "iosBackups", iosBackups);
  member(w, "duplicateDiscovery", duplicateDiscovery);
  member(w, "duplicateDigests", duplicateDigests);
  member(w, "duplicateCleanup", duplicateCleanup);
  member(w, "scanComplete", scanComplete);
  member(w, "devToolMeasurements", devToolMeasurements);
  member(w, "temporaryLeftoverPage", temporaryLeftoverPage);
  member(w, "capabilities", capabilities);
  w.endObject();
}

void SocketResponse::encode(records::JsonWriter& w) const {
  w.beginObject();
  // A set payload without members still writes "success":{}, which keeps it distinct from an
  // error.
  if (success) {
    w.key("success");
    success->encode(w);
  }
  if (error) {
    w.key("error");
    w.string(*error);
  }
  w.endObject();
}

EncodedResponse encodeResponse(const SocketResponse& response) {
  records::JsonWriter writer;
  response.encode(writer);
  // Checked before take(), so a failed encoding returns its description with empty bytes and never
  // partial JSON.
  if (writer.failure()) return {{}, writer.failure()};
  return {writer.take(), std::nullopt};
}

}  // namespace corvane::socket
