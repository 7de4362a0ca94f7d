/*
 * Moves whole messages over a stream socket by looping over partial sends and reads. Sending
 * either blocks until all bytes are taken or polls for room under one overall deadline. Shutting
 * down the write side is what lets a peer that reads until the end finish.
 */
#include "platform/ipc/SendAll.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace corvane::platform {

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int sendAllWithin(int fd, std::string_view bytes, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  // Fixed once for the whole message, so progress does not extend it: with a limit of 500 ms and
  // 300 ms spent, the next poll waits at most 200 ms.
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
    // The peer reads slowly: wait for room, but only as long as the message
    // may take as a whole.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    // Rounding up turns 0.3 ms left into 1, so zero means the time is really over; a negative
    // value would make poll wait without limit.
    if (left.count() <= 0) return EAGAIN;
    pollfd entry{fd, POLLOUT, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready == 0) return EAGAIN;
    // An interrupted poll goes back to the send, and the time left is worked out anew if that
    // still finds no room.
    if (ready < 0 && errno != EINTR) return errno;
  }
  return 0;
}

bool endSending(int fd) { return ::shutdown(fd, SHUT_WR) == 0; }

int receiveUntilEnd(int fd, std::string& bytes) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return 0;
    } else if (errno != EINTR) {
      return errno;
    }
  }
}

}  // namespace corvane::platform
