/*
 * Carries out one exchange over a local socket: ask connects, sends, half-closes and reads to the
 * end, and its UniqueFd closes the descriptor on every return.
 */
#include "socket/HelperClient.h"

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
  // Without the half-close the helper sees no end of the request, so the caller must end it before
  // waiting for a reply.
  return !halfClose || platform::endSending(fd);
}

Reply readReply(int fd) {
  Reply reply;
  // Bytes that came before a failed read stay in the reply, so check error before using them as a
  // whole answer.
  if (const int error = platform::receiveUntilEnd(fd, reply.bytes)) reply.error = error;
  return reply;
}

std::optional<Reply> ask(const std::string& socketPath, std::string_view request) {
  const platform::UniqueFd fd = connectToHelper(socketPath);
  if (!fd || !sendRequest(fd.get(), request)) return std::nullopt;
  return readReply(fd.get());
}

}  // namespace corvane::socket
