#include "socket/RequestFraming.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "socket/HelperLog.h"
#include "socket/SocketResponse.h"

namespace corvane::socket {

std::optional<std::string> readRequest(int fd) {
  std::string request;
  std::vector<char> buffer(kReadChunkSize);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      request.append(buffer.data(), static_cast<std::size_t>(n));
      if (request.size() > kMaxRequestBytes) {
        HelperLog::socket().error("Socket: request larger than " + std::to_string(kMaxRequestBytes) +
                                  " bytes \u2014 refused");
        return std::nullopt;
      }
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    return std::nullopt;  // receive timeout or another failure: nothing logged
  }
  if (request.empty()) return std::nullopt;
  return request;
}

int writeAll(int fd, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return EIO;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

void sendError(int fd, std::string_view text) {
  const auto encoded = encodeResponse(SocketResponse::fail(std::string(text)));
  if (encoded.failure) return;
  (void)writeAll(fd, encoded.bytes);
}

}  // namespace corvane::socket
