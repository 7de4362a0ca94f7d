#include "socket/HelperClient.h"

#include <sys/socket.h>

#include <cerrno>

#include "platform/user/GroupContainer.h"
#include "platform/ipc/LocalSocket.h"
#include "platform/ipc/SendAll.h"

namespace corvane::socket {

std::string helperSocketPath() {
  return platform::groupContainerPath(platform::kAppGroupIdentifier, platform::systemGroupContainerLocator(),
                                      platform::systemHomeFolders()) +
         "/socket";
}

platform::UniqueFd connectToHelper(const std::string& socketPath) {
  return platform::connectLocalSocket(socketPath);
}

bool sendRequest(int fd, std::string_view request, bool halfClose) {
  if (!platform::sendAll(fd, request)) return false;
  return !halfClose || ::shutdown(fd, SHUT_WR) == 0;
}

Reply readReply(int fd) {
  Reply reply;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      reply.bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return reply;
    } else if (errno != EINTR) {
      reply.error = errno;
      return reply;
    }
  }
}

std::optional<Reply> ask(const std::string& socketPath, std::string_view request) {
  const platform::UniqueFd fd = connectToHelper(socketPath);
  if (!fd || !sendRequest(fd.get(), request)) return std::nullopt;
  return readReply(fd.get());
}

}  // namespace corvane::socket
