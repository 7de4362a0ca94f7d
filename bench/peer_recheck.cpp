// The cost of the check made before each admitted request is served: the
// peer's executable through its pidfd, the other end of the connection
// through socket diagnostics, and the descriptors of the peer and its
// descendants. A child connects and waits; the check runs over and over.
// With --children the client has forked that many processes (before it
// connected, so none of them holds the connection), and the check reads
// their descriptors too.
//
//   peer_recheck [--rounds N] [--descriptors N] [--children N]
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "platform/ipc/PeerRecheck.h"
#include "platform/fs/UniqueFd.h"

int main(int argc, char** argv) {
  using namespace corvane::platform;
  long rounds = 20000;
  long descriptors = 16;  // what the client holds besides the connection
  long children = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string_view(argv[i]) == "--rounds") rounds = std::atol(argv[i + 1]);
    if (std::string_view(argv[i]) == "--descriptors") descriptors = std::atol(argv[i + 1]);
    if (std::string_view(argv[i]) == "--children") children = std::atol(argv[i + 1]);
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = "corvane-recheck-bench-" + std::to_string(::getpid());
  name.copy(address.sun_path + 1, sizeof address.sun_path - 2);
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener.get(), 1) != 0)
    return 1;
  const pid_t child = ::fork();
  if (child == 0) {
    for (long i = 0; i < descriptors; ++i) (void)::dup(STDERR_FILENO);
    // They end with the client: killed by the client's death signal.
    const pid_t client = ::getpid();
    for (long i = 0; i < children; ++i)
      if (::fork() == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != client) ::_exit(0);
        ::pause();
        ::_exit(0);
      }
    const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(connection, reinterpret_cast<sockaddr*>(&address), length) != 0) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  UniqueFd accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  auto token = readPeerToken(accepted.get());
  struct stat exe {};
  if (!accepted || !std::holds_alternative<PeerToken>(token) ||
      ::stat(("/proc/" + std::to_string(child) + "/exe").c_str(), &exe) != 0)
    return 1;
  const ExecutableIdentity identity{exe.st_dev, exe.st_ino};
  const auto& peer = std::get<PeerToken>(token);

  long unchanged = 0;
  const auto started = std::chrono::steady_clock::now();
  for (long i = 0; i < rounds; ++i) unchanged += recheckPeer(accepted.get(), peer, identity) == PeerRecheck::Unchanged;
  const double micros = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  std::printf(
      "peer re-check: %.1f us per request (%ld rounds, client with %ld extra descriptors and %ld children, %ld "
      "unchanged)\n",
      micros / static_cast<double>(rounds), rounds, descriptors, children, unchanged);
  return unchanged == rounds ? 0 : 2;
}
