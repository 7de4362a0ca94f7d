// Process descriptors: a pidfd names one process for good, so signals sent
// through it never reach a process that later got the same id.
#pragma once

#include <sys/types.h>

namespace corvane::platform {

// A pidfd for the process (close-on-exec), or -1 with errno set.
int openPidfd(pid_t pid);
// Sends the signal through the pidfd; 0, or -1 with errno set.
int signalPidfd(int pidfd, int signal);
// True once the process behind the pidfd has ended (the pidfd turns
// readable then); never waits.
bool pidfdExited(int pidfd);

}  // namespace corvane::platform
