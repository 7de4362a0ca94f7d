// The link channel: what a second start of the helper sends to the running
// one, read through the real channel socket, and each link it yields judged
// as the setup link or not.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Sandbox.h"
#include "menubar/app/LinkChannel.h"
#include "menubar/model/SetupLink.h"

namespace {

using namespace corvane;

std::string g_path;

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const std::string runtime = fuzzing::scratchFolder(argc, argv) + "/runtime";
  ::mkdir(runtime.c_str(), 0700);
  g_path = runtime + "/corvanehelper/links";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static menubar::LinkChannel channel;
  static const bool listening = channel.listen(g_path);
  check(listening);

  const int sender = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, g_path.c_str(), sizeof address.sun_path - 1);
  check(sender >= 0 && ::connect(sender, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
  // Most inputs fit the socket's buffer and are sent before the channel
  // reads; the rest of a larger one is sent while it reads.
  std::size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::send(sender, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::thread rest;
  if (sent < size) {
    rest = std::thread([&] {
      while (sent < size) {
        const ssize_t n = ::send(sender, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(sender, SHUT_WR);
    });
  } else {
    ::shutdown(sender, SHUT_WR);
  }
  const auto links = channel.acceptLinks();
  if (rest.joinable()) rest.join();
  ::close(sender);

  std::size_t total = 0;
  for (const auto& link : links) {
    check(!link.empty() && link.find('\n') == std::string::npos);
    total += link.size();
    (void)menubar::isSetupDeepLink(link);
  }
  check(total <= menubar::kLinkChannelLimit);
  return 0;
}
