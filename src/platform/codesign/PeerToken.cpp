// Reading the peer of a connected local socket: credentials from
// SO_PEERCRED, and a pidfd that pins the very process that connected.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

// /proc/sys/kernel/ns_last_pid, read through a descriptor kept open: it is
// read for every connection.
pid_t lastAllocatedPid() {
  static const int file = ::open("/proc/sys/kernel/ns_last_pid", O_RDONLY | O_CLOEXEC);
  if (file < 0) return -1;
  char text[32];
  const ssize_t n = ::pread(file, text, sizeof text - 1, 0);
  if (n <= 0) return -1;
  text[n] = '\0';
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return end != text && value >= 0 ? static_cast<pid_t>(value) : -1;
}

}  // namespace

Result<PeerToken, int> readPeerToken(int connectedFd) {
  // First, so that every process started after the accept has a later id.
  const pid_t lastPid = lastAllocatedPid();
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
  token.lastPidAtRead = lastPid;
  return token;
}

}  // namespace corvane::platform
