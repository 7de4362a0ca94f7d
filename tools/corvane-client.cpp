// corvane-client: sends one request to the helper and prints the reply.
//
//   corvane-client [--socket PATH] [--no-half-close] [--close-read]
//                  [--deadline-ms N] [REQUEST]
//   corvane-client [--socket PATH] --hold N [--trickle]
//   corvane-client --print-socket-path
//
// Without REQUEST the request is read from standard input. Exit status: 0
// when a reply arrived (printed on stdout), 3 when the helper closed without
// one, 4 when no reply came within --deadline-ms, 2 when the connection could
// not be made, 1 on bad usage.
//
// --hold opens N connections that send nothing (with --trickle one more that
// sends a request one byte every 100 ms, never ending it), says "holding N"
// on stderr and waits until it is killed: the load of idle and slow clients.
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"
#include "platform/fs/UniqueFd.h"
#include "socket/HelperClient.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: corvane-client [--socket PATH] [--no-half-close] [--close-read] [--deadline-ms N] [REQUEST]\n"
               "       corvane-client [--socket PATH] --hold N [--trickle]\n"
               "       corvane-client --print-socket-path\n");
  return 1;
}

std::string readStandardInput() {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    else if (n < 0 && errno == EINTR) continue;
    else return text;
  }
}

int hold(const std::string& socketPath, long count, bool trickle) {
  // Every held connection is a descriptor.
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  std::vector<corvane::platform::UniqueFd> held;
  for (long i = 0; i < count; ++i) {
    held.push_back(corvane::socket::connectToHelper(socketPath));
    if (!held.back()) {
      std::fprintf(stderr, "corvane-client: connection %ld: %s\n", i, std::strerror(errno));
      return 2;
    }
  }
  corvane::platform::UniqueFd slow;
  if (trickle && !(slow = corvane::socket::connectToHelper(socketPath))) return 2;
  std::fprintf(stderr, "holding %ld\n", count);
  const std::string_view request = R"({"command":"ping"})";
  for (std::size_t at = 0;; at = (at + 1) % request.size()) {
    if (slow)
      corvane::platform::ignoreResult(::send(slow.get(), &request[at], 1, MSG_NOSIGNAL),
                                      "the trickle only has to keep the connection busy");
    ::usleep(100'000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string socketPath;
  bool halfClose = true;
  bool closeRead = false;
  long deadlineMs = 0;
  long holdCount = -1;
  bool trickle = false;
  std::optional<std::string> request;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--print-socket-path") {
      std::printf("%s\n", corvane::socket::helperSocketPath().c_str());
      return 0;
    } else if (arg == "--socket" && i + 1 < argc) {
      socketPath = argv[++i];
    } else if (arg == "--no-half-close") {
      halfClose = false;
    } else if (arg == "--close-read") {
      closeRead = true;
    } else if (arg == "--deadline-ms" && i + 1 < argc) {
      deadlineMs = std::atol(argv[++i]);
    } else if (arg == "--hold" && i + 1 < argc) {
      holdCount = std::atol(argv[++i]);
    } else if (arg == "--trickle") {
      trickle = true;
    } else if (arg.starts_with("--") || request) {
      return usage();
    } else {
      request = std::string(arg);
    }
  }
  if (socketPath.empty()) socketPath = corvane::socket::helperSocketPath();
  if (holdCount >= 0) return hold(socketPath, holdCount, trickle);
  if (!request) request = readStandardInput();

  const corvane::platform::UniqueFd fd = corvane::socket::connectToHelper(socketPath);
  if (!fd) {
    std::fprintf(stderr, "corvane-client: cannot connect to %s: %s\n", socketPath.c_str(), std::strerror(errno));
    return 2;
  }
  if (deadlineMs > 0) {
    const timeval limit{deadlineMs / 1000, (deadlineMs % 1000) * 1000};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  }
  if (closeRead) ::shutdown(fd.get(), SHUT_RD);
  if (!corvane::socket::sendRequest(fd.get(), *request, false)) {
    // The helper may refuse and close before everything was sent.
    std::fprintf(stderr, "corvane-client: send failed: %s\n", std::strerror(errno));
  }
  if (halfClose) ::shutdown(fd.get(), SHUT_WR);
  if (closeRead) {
    // Nothing can be received any more; stay alive a little so the helper
    // still finds this process when it checks who connected.
    ::sleep(2);
    return 3;
  }

  const corvane::socket::Reply reply = corvane::socket::readReply(fd.get());
  if (reply.error == EAGAIN && deadlineMs > 0) {
    std::fprintf(stderr, "corvane-client: no reply within %ld ms\n", deadlineMs);
    return 4;
  }
  if (reply.bytes.empty()) return 3;
  std::fwrite(reply.bytes.data(), 1, reply.bytes.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
