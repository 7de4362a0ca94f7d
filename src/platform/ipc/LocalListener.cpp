/*
 * Provides two ways to a listening local socket: a movable object that owns its socket file, and
 * separate steps in listener_setup that report an errno each. The object remembers the file's
 * device and inode, so that cleaning up spares a successor's file. Around them stand the peer's
 * user id, a read bounded by size and time, and an eventfd that interrupts a waiting thread.
 */
#include "platform/ipc/LocalListener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/Result.h"
#include "platform/ipc/LocalSocket.h"

namespace corvane::platform {

// Relies on the moved-from fd_ testing false afterwards, so that the other destructor leaves the
// socket file alone.
LocalListener::LocalListener(LocalListener&& other) noexcept
    : fd_(std::move(other.fd_)),
      path_(std::move(other.path_)),
      device_(other.device_),
      inode_(other.inode_) {}

LocalListener& LocalListener::operator=(LocalListener&& other) noexcept {
  if (this == &other) return *this;
  // Must run before the members are overwritten, since it needs the old path and identity. The
  // self-assignment test above keeps it from removing the listener's own file.
  removeSocketFile();
  fd_ = std::move(other.fd_);
  path_ = std::move(other.path_);
  device_ = other.device_;
  inode_ = other.inode_;
  return *this;
}

LocalListener::~LocalListener() { removeSocketFile(); }

void LocalListener::removeSocketFile() {
  if (!fd_) return;
  struct stat now {};
  // The path may by now name the socket of a newer listener; a differing device or inode leaves
  // that file in place.
  if (::lstat(path_.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_) ::unlink(path_.c_str());
  fd_.reset();
}

LocalListener LocalListener::inPrivateFolder(const std::string& path, int backlog) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return {};
  const std::string folder = path.substr(0, slash);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  // lstat makes a link in the folder's place fail the folder test. An existing folder is refused
  // rather than corrected: mode 0750 leaves 050 under the mask.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0)
    return {};
  // Has to come before the unlink below, which would otherwise take the name away from a running
  // server.
  if (connectLocalSocket(path)) return {};  // another instance listens
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating NUL must fit too, so a path as long as sun_path is already refused.
  if (path.size() >= sizeof address.sun_path) return {};
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());  // a stale socket of an instance that is gone
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return {};
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
  ::chmod(path.c_str(), 0600);
  if (::listen(fd.get(), backlog) != 0) return {};
  struct stat bound {};
  if (::lstat(path.c_str(), &bound) != 0) return {};
  LocalListener listener;
  listener.fd_ = std::move(fd);
  listener.path_ = path;
  listener.device_ = bound.st_dev;
  listener.inode_ = bound.st_ino;
  return listener;
}

UniqueFd LocalListener::accept() const {
  return UniqueFd(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
}

namespace listener_setup {

namespace {
Step result(int returned) {
  if (returned == 0) return {};
  return errno ? errno : EIO;
}
}  // namespace

Step makeFolderPrivate(int folderFd) {
  // fchmod fails with EBADF on an O_PATH descriptor; chmod through its /proc link reaches the same
  // folder.
  const std::string folderByFd = "/proc/self/fd/" + std::to_string(folderFd);
  return result(::chmod(folderByFd.c_str(), 0700));
}

Step removeEntry(int folderFd, const std::string& name) {
  const int returned = ::unlinkat(folderFd, name.c_str(), 0);
  if (returned != 0 && errno == ENOENT) return {};
  return result(returned);
}

int newSocket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

Step passCredentials(int fd) {
  const int on = 1;
  return result(::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on));
}

Step bindInFolder(int fd, int folderFd, const std::string& name) {
  const sockaddr_un address = addressInFolder(folderFd, name);
  // bind creates the socket file with a mode cut by the umask, so the mask is narrowed beforehand.
  // It belongs to the whole process and is therefore put back at once, whether or not bind
  // succeeded.
  const mode_t previousMask = ::umask(077);
  const int returned = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int error = errno;
  ::umask(previousMask);
  if (returned == 0) return {};
  return error ? error : EIO;
}

Step makeSocketFilePrivate(int folderFd, const std::string& name) {
  return result(::fchmodat(folderFd, name.c_str(), 0600, 0));
}

Step listen(int fd, int backlog) { return result(::listen(fd, backlog)); }

void shutDown(int fd) { ::shutdown(fd, SHUT_RDWR); }

int acceptConnection(int listenFd) { return ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC); }

}  // namespace listener_setup

// For a connected stream socket these are the credentials recorded when the connection was made,
// not the peer's present ones.
std::optional<uid_t> peerUserId(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
  return credentials.uid;
}

// Reads first and polls when nothing is waiting. Exactly `limit` bytes are accepted if the end
// follows: with a limit of 10, the tenth byte lets the loop go on, an eleventh ends it with none.
std::optional<std::string> readUntilEnd(int fd, std::size_t limit, std::chrono::steady_clock::time_point deadline) {
  using Clock = std::chrono::steady_clock;
  std::string bytes;
  char buffer[4096];
  while (bytes.size() <= limit) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return std::nullopt;
      // Rounded up, so that a remaining 0.4 ms becomes a wait of 1 ms instead of counting as
      // expired. An interrupted poll comes back here with the time worked out anew.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd p{fd, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) == 0) return std::nullopt;
      continue;
    }
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

Wakeup Wakeup::create() {
  Wakeup wakeup;
  wakeup.fd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  return wakeup;
}

// Adds one to the eventfd's counter. Nothing in the class reads the counter back, so once
// signalled, later waits return woken as well.
void Wakeup::signal() const {
  const std::uint64_t one = 1;
  ignoreResult(::write(fd_.get(), &one, sizeof one), "a full counter has been signalled already");
}

Wakeup::Waited Wakeup::waitForReadable(int fd) const {
  for (;;) {
    pollfd entries[2] = {{fd, POLLIN, 0}, {fd_.get(), POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return Waited::failed;
    }
    // Tested first, so a wake-up wins when both are ready. Any event counts, so an error or
    // hang-up on fd also ends the wait, as readable.
    if (entries[1].revents != 0) return Waited::woken;
    if (entries[0].revents != 0) return Waited::readable;
  }
}

}  // namespace corvane::platform
