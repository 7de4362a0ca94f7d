#include "socket/RequestFraming.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "socket/SocketResponse.h"

namespace corvane::socket {

int writeAll(int fd, std::string_view bytes, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return EIO;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return errno;
    // The client reads slowly: wait for room, but only as long as the
    // response may take as a whole.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return EAGAIN;
    pollfd entry{fd, POLLOUT, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready == 0) return EAGAIN;
    if (ready < 0 && errno != EINTR) return errno;
  }
  return 0;
}

void sendError(int fd, std::string_view text, std::chrono::milliseconds limit) {
  const auto encoded = encodeResponse(SocketResponse::fail(std::string(text)));
  if (encoded.failure) return;
  (void)writeAll(fd, encoded.bytes, limit);
}

}  // namespace corvane::socket
