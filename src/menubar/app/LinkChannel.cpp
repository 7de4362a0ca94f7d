#include "menubar/app/LinkChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/SendAll.h"

namespace corvane::menubar {

namespace {

std::optional<sockaddr_un> addressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

platform::UniqueFd connectTo(const std::string& path) {
  const auto address = addressOf(path);
  if (!address) return {};
  platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) return {};
  return fd;
}

bool hasControlCharacters(const std::string& line) {
  for (const unsigned char c : line)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

}  // namespace

std::optional<std::string> LinkChannel::defaultPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime != '/') return std::nullopt;
  return std::string(runtime) + "/corvanehelper/links";
}

bool LinkChannel::forward(const std::string& path, const std::vector<std::string>& links) {
  const platform::UniqueFd fd = connectTo(path);
  if (!fd) return false;
  std::string message;
  for (const auto& link : links) {
    if (link.find('\n') != std::string::npos) continue;
    message += link;
    message += '\n';
  }
  if (message.size() > kLinkChannelLimit) message.resize(0);
  // The running instance is there; the links are best effort.
  (void)platform::sendAll(fd.get(), message);
  ::shutdown(fd.get(), SHUT_WR);
  return true;
}

bool LinkChannel::listen(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return false;
  const std::string folder = path.substr(0, slash);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0)
    return false;
  if (connectTo(path)) return false;  // another instance listens
  const auto address = addressOf(path);
  if (!address) return false;
  ::unlink(path.c_str());  // a stale socket of an instance that is gone
  platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return false;
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) return false;
  ::chmod(path.c_str(), 0600);
  if (::listen(fd.get(), 8) != 0) return false;
  listener_ = std::move(fd);
  return true;
}

std::vector<std::string> LinkChannel::acceptLinks() {
  platform::UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!peer) return {};
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      credentials.uid != ::getuid())
    return {};
  // A sender that stalls is given one second, not the event loop.
  std::string bytes;
  char buffer[4096];
  while (bytes.size() <= kLinkChannelLimit) {
    pollfd p{peer.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, 1000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return {};
    const ssize_t n = ::recv(peer.get(), buffer, sizeof buffer, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  if (bytes.size() > kLinkChannelLimit) return {};
  std::vector<std::string> links;
  std::size_t start = 0;
  while (start < bytes.size()) {
    auto end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && !hasControlCharacters(line)) links.push_back(std::move(line));
    start = end + 1;
  }
  return links;
}

}  // namespace corvane::menubar
