/*
 * Answers a ping with pong set to true and reads nothing from the request.
 */
#include "socket/CommandRows.h"

namespace corvane::socket::rows {

SocketResponse ping(std::string_view, const Request&) {
  SocketResponse::SuccessPayload payload;
  payload.pong = true;
  return SocketResponse::succeed(std::move(payload));
}

}  // namespace corvane::socket::rows
