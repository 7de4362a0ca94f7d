// A listening local stream socket in a folder private to this user, and what
// a server needs around it: the peer's user, a bounded read against a
// deadline, and a wake-up for the thread that waits for connections.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "platform/Result.h"
#include "platform/fs/UniqueFd.h"

namespace corvane::platform {

class LocalListener {
 public:
  LocalListener() = default;
  LocalListener(LocalListener&& other) noexcept;
  LocalListener& operator=(LocalListener&& other) noexcept;
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;
  // Removes the socket file, unless another file has taken its place since.
  ~LocalListener();

  // Listens at the path: its folder is made (mode 0700) when missing and
  // must belong to us with no access for others; a stale socket is
  // replaced, a live one is not. The socket file gets mode 0600 and the
  // listener does not block. Invalid when any of that fails.
  static LocalListener inPrivateFolder(const std::string& path, int backlog);

  explicit operator bool() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  // The next waiting connection, non-blocking and close-on-exec; invalid
  // when none waits or accepting fails.
  UniqueFd accept() const;

 private:
  void removeSocketFile();

  UniqueFd fd_;
  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// The steps of a listener at "<held folder>/<name>", for a server that says
// which step failed: everything goes through the folder's descriptor, so
// nothing outside the folder changes however long its path is. A step that
// fails gives the errno.
namespace listener_setup {
using Step = Result<void, int>;
// Only the owner may enter the folder (mode 0700).
Step makeFolderPrivate(int folderFd);
// Removes the entry (a socket of an earlier run); a missing one is no error.
Step removeEntry(int folderFd, const std::string& name);
// A stream socket, close-on-exec: the descriptor, or -1 with errno set.
int newSocket();
// Connections accepted from the socket carry their sender with every chunk
// (SO_PASSCRED), even chunks sent before the accept.
Step passCredentials(int fd);
// Binds the socket to the name with no access for anyone but the owner
// while the file comes into being.
Step bindInFolder(int fd, int folderFd, const std::string& name);
// The socket file may be used by the owner alone (mode 0600).
Step makeSocketFilePrivate(int folderFd, const std::string& name);
Step listen(int fd, int backlog);
// Ends both directions, which wakes an accept blocked on the socket.
void shutDown(int fd);
// The next connection, close-on-exec (blocking as the listener does): the
// descriptor, or -1 with errno set.
int acceptConnection(int listenFd);
}  // namespace listener_setup

// The user of the process at the other end of a connected socket; none when
// the kernel does not say.
std::optional<uid_t> peerUserId(int fd);

// Everything a non-blocking socket delivers until its peer ends sending.
// None when a read fails, more than `limit` bytes come, or the deadline
// passes first: a peer that trickles bytes is cut off at the deadline.
std::optional<std::string> readUntilEnd(int fd, std::size_t limit, std::chrono::steady_clock::time_point deadline);

// Wakes a thread that waits for a descriptor to become readable.
class Wakeup {
 public:
  // Invalid when the kernel gives no descriptor for it.
  static Wakeup create();
  explicit operator bool() const { return fd_.valid(); }
  void signal() const;

  enum class Waited { readable, woken, failed };
  // Waits until fd has something to read or the wake-up is signalled.
  Waited waitForReadable(int fd) const;

 private:
  UniqueFd fd_;
};

}  // namespace corvane::platform
