/*
 * Turns termination signals into bytes on a pipe that a main loop can watch. The pipe is made
 * before the handlers are installed, so a handler has a descriptor to write to.
 */
#include "platform/runtime/TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace corvane::platform {

namespace {

int signalPipe[2] = {-1, -1};

void writeWakeByte(int) {
  // The interrupted code may be about to read errno, which write can change.
  const int saved = errno;
  const char byte = 'q';
  [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

int terminationSignalDescriptor() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Without O_NONBLOCK a full pipe would block the handler, and draining would hang once the
    // pipe is empty.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = writeWakeByte;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
  });
  return signalPipe[0];
}

void drainTerminationSignals() {
  char drained[16];
  while (::read(signalPipe[0], drained, sizeof drained) > 0) {}
}

}  // namespace corvane::platform
