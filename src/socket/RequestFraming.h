// One request per connection: read until the client's half-close, write the
// whole response. Writes never raise SIGPIPE.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::socket {

inline constexpr std::size_t kReadChunkSize = 65536;
inline constexpr std::size_t kMaxRequestBytes = 16777216;

// The whole request, or none when it cannot be read, is empty, or passes
// kMaxRequestBytes (logged; reading stops at once).
std::optional<std::string> readRequest(int fd);

// Writes everything, retrying short writes and EINTR. Returns 0 when all was
// written, otherwise the errno that stopped it (EIO for a write of 0 bytes).
int writeAll(int fd, std::string_view bytes);

// Writes the error response {"error": text}; a failure is silent.
void sendError(int fd, std::string_view text);

}  // namespace corvane::socket
