#include "menubar/app/LinkChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/eventfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/data/Sha256.h"
#include "platform/ipc/SendAll.h"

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

std::optional<std::string> LinkChannel::defaultPath(const std::string& container) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime != '/') return std::nullopt;
  return pathIn(runtime, container);
}

std::string LinkChannel::pathIn(const std::string& runtimeFolder, const std::string& container) {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::absolute(container, error);
  if (error) folder = container;
  std::string text = folder.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  platform::Sha256 hash;
  hash.update(text.data(), text.size());
  const auto digest = hash.finish();
  const std::string name = digest ? platform::lowercaseHex(digest->data(), 8) : std::string("0000000000000000");
  return runtimeFolder + "/corvanehelper/links-" + name;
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
  struct stat bound {};
  if (::lstat(path.c_str(), &bound) != 0) return false;
  listener_ = std::move(fd);
  path_ = path;
  device_ = bound.st_dev;
  inode_ = bound.st_ino;
  return true;
}

LinkChannel::~LinkChannel() {
  stopServing();
  if (!listener_) return;
  struct stat now {};
  if (::lstat(path_.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_) ::unlink(path_.c_str());
}

void LinkChannel::serve(std::function<void(std::vector<std::string>)> deliver) {
  stop_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!stop_ || !listener_) return;
  server_ = std::thread([this, deliver = std::move(deliver)] {
    for (;;) {
      pollfd entries[2] = {{listener_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
      if (::poll(entries, 2, -1) < 0 && errno != EINTR) return;
      if (entries[1].revents != 0) return;
      if (entries[0].revents == 0) continue;
      auto links = acceptLinks();
      if (!links.empty()) deliver(std::move(links));
    }
  });
}

void LinkChannel::stopServing() {
  if (!server_.joinable()) return;
  const std::uint64_t one = 1;
  (void)::write(stop_.get(), &one, sizeof one);
  server_.join();
}

std::vector<std::string> LinkChannel::acceptLinks() {
  platform::UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!peer) return {};
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      credentials.uid != ::getuid())
    return {};
  // One deadline for everything the sender has to say: one that trickles
  // bytes is dropped when it passes.
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + kSenderDeadline;
  std::string bytes;
  char buffer[4096];
  while (bytes.size() <= kLinkChannelLimit) {
    const ssize_t n = ::recv(peer.get(), buffer, sizeof buffer, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return {};
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd p{peer.get(), POLLIN, 0};
      if (left <= 0 || (::poll(&p, 1, static_cast<int>(left)) == 0)) return {};
      continue;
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
