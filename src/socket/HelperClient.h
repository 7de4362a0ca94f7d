// The client side of the helper's socket, small enough for tools and test
// clients to link alone: one request per connection, ended by a half-close,
// answered by one reply that ends when the helper closes the connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/fs/UniqueFd.h"

namespace corvane::socket {

// The helper's socket in the shared group container.
std::string helperSocketPath();

// Connects to the socket at path; invalid with errno set on failure.
platform::UniqueFd connectToHelper(const std::string& socketPath);

// Sends the whole request and, unless told otherwise, half-closes. False
// (errno set) when the helper closed before everything was sent.
bool sendRequest(int fd, std::string_view request, bool halfClose = true);

struct Reply {
  std::string bytes;  // what arrived before the end or the error
  int error = 0;      // 0 when the helper closed; else the errno of the read
};

// Reads until the helper closes the connection (or a receive time limit set
// on the socket passes: EAGAIN).
Reply readReply(int fd);

// One whole exchange; none when no connection could be made or the request
// could not be sent.
std::optional<Reply> ask(const std::string& socketPath, std::string_view request);

}  // namespace corvane::socket
