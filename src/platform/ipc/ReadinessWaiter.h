// Waiting on many sockets at once from one thread: the descriptors that have
// something to read (or whose peer hung up) are handed back together, and
// another thread can end a wait early. Also the one read a request reader
// needs: a chunk together with the process that sent it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/fs/UniqueFd.h"

namespace corvane::platform {

class ReadinessWaiter {
 public:
  // Check valid(): the kernel may refuse the descriptors it needs.
  ReadinessWaiter();
  ReadinessWaiter(const ReadinessWaiter&) = delete;
  ReadinessWaiter& operator=(const ReadinessWaiter&) = delete;

  bool valid() const { return events_.valid() && wake_.valid(); }

  // Makes the descriptor non-blocking and watches it for input and for its
  // peer's end; false when either cannot be done.
  bool watch(int fd);
  // Stops watching; before the descriptor closes.
  void unwatch(int fd);

  // Ends the current or the next wait; any thread.
  void wake();

  // Waits up to timeoutMs (-1: without limit) and gives the watched
  // descriptors that are ready, at most 64 at a time; a wake() or the time
  // running out gives none.
  std::vector<int> wait(int timeoutMs);

 private:
  UniqueFd events_;
  UniqueFd wake_;
};

// Reads one chunk from a socket that passes credentials, without waiting,
// into buffer (its size is the most read), and sets sender to the process
// the kernel names for the chunk (-1 when it names none). Descriptors
// passed along are closed at once. The count read, 0 at the end, or -1
// with errno set.
ssize_t receiveWithSender(int fd, std::string& buffer, pid_t& sender);

}  // namespace corvane::platform
