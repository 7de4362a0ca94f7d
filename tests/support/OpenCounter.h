// Counts the opens of one file through inotify: a way to see, from outside,
// that a process read it.
#pragma once

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "platform/fs/UniqueFd.h"

namespace corvane::testing {

// Counts the opens of one file. Every status refresh reads the main
// application's summary file in the group container.
class OpenCounter {
 public:
  explicit OpenCounter(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_.get() < 0 || ::inotify_add_watch(fd_.get(), path.c_str(), IN_OPEN) < 0)
      throw std::runtime_error("cannot watch " + path);
  }
  // Adds up the opens seen until `quiet` passes without one.
  int opensUntilQuietFor(std::chrono::milliseconds quiet) {
    int opens = 0;
    for (;;) {
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) return opens;
      alignas(inotify_event) char buffer[4096];
      const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_OPEN) ++opens;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  platform::UniqueFd fd_;
};

}  // namespace corvane::testing
