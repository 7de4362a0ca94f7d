// One request per connection: the request ends with the client's half-close
// (read by RequestReader), the response with the helper's close. Writes never
// raise SIGPIPE and never wait longer than their limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include "platform/Result.h"

namespace corvane::socket {

inline constexpr std::size_t kReadChunkSize = 65536;
inline constexpr std::size_t kMaxRequestBytes = 16777216;

// Writes everything, retrying short writes and EINTR, within `limit` from the
// first byte. Fails with the errno that stopped it (EIO for a write of 0
// bytes, EAGAIN when the time ran out).
platform::Result<void, int> writeAll(int fd, std::string_view bytes, std::chrono::milliseconds limit = std::chrono::seconds(60));

// Writes the error response {"error": text}; a failure is silent.
void sendError(int fd, std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace corvane::socket
