/*
 * Sends response bytes within a time limit, and wraps a plain error text in the same envelope that
 * command results use.
 */
#include "socket/RequestFraming.h"

#include "platform/ipc/SendAll.h"
#include "records/SocketResponse.h"

namespace corvane::socket {

int writeAll(int fd, std::string_view bytes, std::chrono::milliseconds limit) {
  return platform::sendAllWithin(fd, bytes, limit);
}

void sendError(int fd, std::string_view text, std::chrono::milliseconds limit) {
  const auto encoded = records::encodeResponse(records::SocketResponse::fail(std::string(text)));
  // A text that cannot be encoded sends nothing at all.
  if (encoded.failure) return;
  (void)writeAll(fd, encoded.bytes, limit);
}

}  // namespace corvane::socket
