#include "platform/process/Pidfd.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvane::platform {

// The system calls directly: Debian 12's <sys/pidfd.h> lacks C++ linkage.
int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int signalPidfd(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

bool pidfdExited(int pidfd) {
  pollfd entry{pidfd, POLLIN, 0};
  return ::poll(&entry, 1, 0) != 0;
}

}  // namespace corvane::platform
