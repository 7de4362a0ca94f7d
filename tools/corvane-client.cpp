// corvane-client: sends one request to the helper and prints the reply.
//
//   corvane-client [--socket PATH] [--no-half-close] [--close-read] [REQUEST]
//   corvane-client --print-socket-path
//
// Without REQUEST the request is read from standard input. Exit status: 0
// when a reply arrived (printed on stdout), 3 when the helper closed without
// one, 2 when the connection could not be made, 1 on bad usage.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/SendAll.h"
#include "platform/UniqueFd.h"
#include "socket/SocketServerService.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: corvane-client [--socket PATH] [--no-half-close] [--close-read] [REQUEST]\n"
               "       corvane-client --print-socket-path\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using corvane::socket::SocketServerService;
  std::string socketPath;
  bool halfClose = true;
  bool closeRead = false;
  std::optional<std::string> request;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--print-socket-path") {
      std::cout << SocketServerService::socketPath() << '\n';
      return 0;
    } else if (arg == "--socket" && i + 1 < argc) {
      socketPath = argv[++i];
    } else if (arg == "--no-half-close") {
      halfClose = false;
    } else if (arg == "--close-read") {
      closeRead = true;
    } else if (arg.starts_with("--") || request) {
      return usage();
    } else {
      request = std::string(arg);
    }
  }
  if (socketPath.empty()) socketPath = SocketServerService::socketPath();
  if (!request) request = std::string(std::istreambuf_iterator<char>(std::cin), {});

  const auto bound = SocketServerService::boundSocketPath(socketPath);
  corvane::platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, bound.data(), bound.size());
  if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    std::fprintf(stderr, "corvane-client: cannot connect to %s: %s\n", bound.c_str(), std::strerror(errno));
    return 2;
  }
  if (closeRead) ::shutdown(fd.get(), SHUT_RD);
  if (!corvane::platform::sendAll(fd.get(), *request)) {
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

  std::string reply;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(fd.get(), buffer, sizeof(buffer), 0);
    if (n > 0) {
      reply.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  if (reply.empty()) return 3;
  std::cout << reply << '\n';
  return 0;
}
