/*
 * Builds the reply to a deletion and turns a whole response into JSON bytes, or into the encoder's
 * failure.
 */
#include "records/SocketResponse.h"

namespace corvane::records {

SocketResponse::SuccessPayload SocketResponse::SuccessPayload::deletionResult(
    bool ok, std::vector<std::string> deletedPaths, std::vector<std::string> errors,
    std::int64_t freedSpace) {
  SuccessPayload payload;
  payload.ok = ok;
  payload.deletedPaths = std::move(deletedPaths);
  payload.errors = std::move(errors);
  payload.freedSpace = freedSpace;
  return payload;
}

EncodedResponse encodeResponse(const SocketResponse& response) {
  JsonWriter writer;
  response.encode(writer);
  // Whatever was written before the failure is dropped, so bytes stays empty.
  if (writer.failure()) return {{}, writer.failure()};
  return {writer.take(), std::nullopt};
}

}  // namespace corvane::records
