// Reading the peer of a connected local socket: credentials from
// SO_PEERCRED, and a pidfd that pins the very process that connected.
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/codesign/CodeSigning.h"

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77  // Linux 6.5; older C library headers lack it
#endif

namespace corvane::platform {
namespace {

std::shared_ptr<const int> ownPidfd(int fd) {
  return std::shared_ptr<const int>(new int(fd), [](const int* p) {
    ::close(*p);
    delete p;
  });
}

std::uint64_t boottimeNow() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace

std::variant<PeerToken, int> readPeerToken(int connectedFd) {
  ucred cred{};
  socklen_t length = sizeof cred;
  if (::getsockopt(connectedFd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return errno;

  PeerToken token;
  token.pid = cred.pid;
  token.uid = cred.uid;
  token.gid = cred.gid;

  int pidfd = -1;
  length = sizeof pidfd;
  if (::getsockopt(connectedFd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) == 0) {
    token.pidfd = ownPidfd(pidfd);
    token.pidfdFromConnection = true;
  } else if (errno == ENOPROTOOPT) {
    // An older kernel: a pidfd for whatever now has the pid. The start-time
    // checks of the guest lookup still catch a pid reused after this point.
    const long fd = cred.pid > 0 ? ::syscall(SYS_pidfd_open, cred.pid, 0) : -1;
    if (fd >= 0) token.pidfd = ownPidfd(static_cast<int>(fd));
  } else {
    token.peerGone = true;
  }
  token.readAtBoottimeNs = boottimeNow();
  return token;
}

}  // namespace corvane::platform
