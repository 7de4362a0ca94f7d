#include "platform/Result.h"
#include "socket/RequestFraming.h"

#include "platform/ipc/SendAll.h"
#include "records/SocketResponse.h"

namespace corvane::socket {

platform::Result<void, int> writeAll(int fd, std::string_view bytes, std::chrono::milliseconds limit) {
  if (const int error = platform::sendAllWithin(fd, bytes, limit)) return error;
  return {};
}

void sendError(int fd, std::string_view text, std::chrono::milliseconds limit) {
  const auto encoded = records::encodeResponse(records::SocketResponse::fail(std::string(text)));
  if (encoded.failure) return;
  platform::ignoreResult(writeAll(fd, encoded.bytes, limit), "an error response that cannot be written is dropped silently");
}

}  // namespace corvane::socket
