// The process's socket server, wired to the production platform layer.
#include <cstdlib>
#include <string>

#include "platform/ipc/PeerRecheck.h"
#include "platform/process/ProcessActivity.h"
#include "platform/codesign/SystemCodeSigning.h"
#include "socket/SocketServerService.h"

namespace corvane::socket {

namespace {

// $CORVANE_CLIENT_TIMEOUT_SECONDS shortens the 60-second receive and send
// timeouts for tests; anything unusable keeps 60.
std::chrono::seconds clientTimeout() {
  if (const char* text = std::getenv("CORVANE_CLIENT_TIMEOUT_SECONDS")) {
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && seconds > 0 && seconds <= 60) return std::chrono::seconds(seconds);
  }
  return std::chrono::seconds(60);
}

}  // namespace

SocketServerService& SocketServerService::shared() {
  static SocketServerService* const instance = [] {
    SocketServerDependencies deps;
    deps.codeSigning = &platform::systemCodeSigning();
    deps.activity = &platform::systemProcessActivity();
    deps.clientTimeout = clientTimeout();
    deps.confirmPeer = [](const ClientConnection& connection) {
      return connection.peer && connection.executable && connection.otherSender == 0 &&
             platform::recheckPeer(connection.fd.get(), *connection.peer, *connection.executable) ==
                 platform::PeerRecheck::Unchanged;
    };
    return new SocketServerService(std::move(deps));  // never destroyed
  }();
  return *instance;
}

}  // namespace corvane::socket
