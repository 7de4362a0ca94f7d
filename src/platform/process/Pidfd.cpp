#include "platform/process/Pidfd.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace corvane::platform {

// The system calls directly: Debian 12's <sys/pidfd.h> lacks C++ linkage.
int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int signalPidfd(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

}  // namespace corvane::platform
