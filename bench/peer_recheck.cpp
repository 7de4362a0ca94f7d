// The cost of the check made before each admitted request is served: the
// peer's executable through its pidfd, the other end of the connection
// through socket diagnostics, and the descriptors of the peer and its
// descendants. A child connects and waits; the check runs over and over.
// With --children the client has forked that many processes (before it
// connected, so none of them holds the connection), and the check reads
// their descriptors too.
//
// For comparison it also measures, per request, an echo round trip over a
// fresh local connection (connect, send a ping, half-close, read the
// answer), and looking for a holder of the connection through the
// descriptors of every process of the user, the search the check does not
// make.
//
//   peer_recheck [--rounds N] [--descriptors N] [--children N]
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/Result.h"
#include "platform/ipc/PeerRecheck.h"
#include "platform/fs/UniqueFd.h"

namespace {

// Every process of the user but `except`, through its descriptors: whether
// one of them holds the socket link; also counts the processes and
// descriptors looked at.
bool anyOtherHolder(const std::string& link, pid_t except, long& processes, long& descriptors) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  char target[64];
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0 || pid == except) continue;
    struct stat owner {};
    if (::fstatat(::dirfd(proc), entry->d_name, &owner, 0) != 0 || owner.st_uid != ::getuid()) continue;
    ++processes;
    const std::string folder = "/proc/" + std::string(entry->d_name) + "/fd";
    const int fds = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fds < 0) continue;
    DIR* list = ::fdopendir(fds);
    if (list == nullptr) {
      ::close(fds);
      continue;
    }
    while (const dirent* fd = ::readdir(list)) {
      if (fd->d_name[0] == '.') continue;
      ++descriptors;
      const ssize_t n = ::readlinkat(::dirfd(list), fd->d_name, target, sizeof target);
      found = found || (n == static_cast<ssize_t>(link.size()) && std::memcmp(target, link.data(), link.size()) == 0);
    }
    ::closedir(list);
  }
  ::closedir(proc);
  return found;
}

// Connect, send a ping, half-close, read the echo, close: the cost of a
// request to a server that does nothing but answer.
double echoRoundTripMicros(long rounds) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = "corvane-recheck-echo-" + std::to_string(::getpid());
  name.copy(address.sun_path + 1, sizeof address.sun_path - 2);
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  corvane::platform::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener.get(), 64) != 0)
    return -1;
  std::thread server([&] {
    char buffer[256];
    for (long i = 0; i < rounds; ++i) {
      corvane::platform::UniqueFd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      std::string request;
      for (ssize_t n; (n = ::recv(client.get(), buffer, sizeof buffer, 0)) > 0;)
        request.append(buffer, static_cast<std::size_t>(n));
      corvane::platform::ignoreResult(::send(client.get(), request.data(), request.size(), MSG_NOSIGNAL),
                                      "a client that went away reads no echo");
    }
  });
  const std::string ping = R"({"command":"ping"})";
  char buffer[256];
  const auto started = std::chrono::steady_clock::now();
  for (long i = 0; i < rounds; ++i) {
    corvane::platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0) break;
    corvane::platform::ignoreResult(::send(fd.get(), ping.data(), ping.size(), MSG_NOSIGNAL),
                                    "a failed send shows as no reply below");
    ::shutdown(fd.get(), SHUT_WR);
    while (::recv(fd.get(), buffer, sizeof buffer, 0) > 0) {
    }
  }
  const double micros = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count();
  server.join();
  return micros / static_cast<double>(rounds);
}

}  // namespace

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
    for (long i = 0; i < descriptors; ++i)
      corvane::platform::ignoreResult(::dup(STDERR_FILENO), "only the count of open descriptors matters");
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
  if (!accepted || !token ||
      ::stat(("/proc/" + std::to_string(child) + "/exe").c_str(), &exe) != 0)
    return 1;
  const ExecutableIdentity identity{exe.st_dev, exe.st_ino};
  const auto& peer = *token;

  long unchanged = 0;
  const auto started = std::chrono::steady_clock::now();
  // Each request's token is read at its accept, a moment before the check:
  // the processes started after it are those of that moment.
  const int lastPidFile = ::open("/proc/sys/kernel/ns_last_pid", O_RDONLY | O_CLOEXEC);
  for (long i = 0; i < rounds; ++i) {
    PeerToken atAccept = peer;
    char text[32] = {};
    if (::pread(lastPidFile, text, sizeof text - 1, 0) > 0) atAccept.lastPidAtRead = std::atoi(text);
    unchanged += recheckPeer(accepted.get(), atAccept, identity) == PeerRecheck::Unchanged;
  }
  ::close(lastPidFile);
  const double micros = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count();

  // The search through every process of the user, for the same connection.
  struct stat own {};
  ::fstat(accepted.get(), &own);
  const long scanRounds = std::max(1L, rounds / 100);
  long processes = 0, scanned = 0, holders = 0;
  const auto scanStarted = std::chrono::steady_clock::now();
  for (long i = 0; i < scanRounds; ++i) {
    // The peer's socket is not ours: its inode is looked for, as the check
    // would; any inode does for the cost.
    holders += anyOtherHolder("socket:[" + std::to_string(own.st_ino) + "]", child, processes, scanned);
  }
  const double scanMicros =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - scanStarted).count();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  const double echo = echoRoundTripMicros(std::max(1L, rounds / 4));
  const double check = micros / static_cast<double>(rounds);
  const double scan = scanMicros / static_cast<double>(scanRounds);
  std::printf(
      "peer re-check: %.1f us per request (%ld rounds, client with %ld extra descriptors and %ld children, %ld "
      "unchanged)\n",
      check, rounds, descriptors, children, unchanged);
  std::printf("echo round trip: %.1f us per request; the re-check is %.2fx of it\n", echo, check / echo);
  std::printf(
      "every process of the user searched: %.1f us per request (%ld processes, %ld descriptors each time); %.1fx "
      "the echo round trip\n",
      scan, processes / scanRounds, scanned / scanRounds, scan / echo);
  (void)holders;
  return unchanged == rounds ? 0 : 2;
}
