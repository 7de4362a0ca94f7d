#include "socket/RequestReader.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "common/HelperLog.h"
#include "socket/RequestFraming.h"

namespace corvane::socket {

namespace {
constexpr int kMaxEvents = 64;
}  // namespace

RequestReader::RequestReader(Complete complete)
    : complete_(std::move(complete)),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!epoll_ || !wake_) throw std::runtime_error("the request reader cannot start");
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = wake_.get();
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, wake_.get(), &event);
  thread_ = std::thread([this] { run(); });
}

RequestReader::~RequestReader() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  const std::uint64_t one = 1;
  (void)::write(wake_.get(), &one, sizeof one);
  thread_.join();
}

void RequestReader::add(ClientConnection connection, std::string received) {
  {
    std::lock_guard lock(mutex_);
    incoming_.emplace_back(std::move(connection), std::move(received));
  }
  const std::uint64_t one = 1;
  (void)::write(wake_.get(), &one, sizeof one);
}

void RequestReader::run() {
  epoll_event events[kMaxEvents];
  for (;;) {
    const int count = ::epoll_wait(epoll_.get(), events, kMaxEvents, millisecondsToNextDeadline());
    for (int i = 0; i < count; ++i) {
      const int fd = events[i].data.fd;
      if (fd == wake_.get()) {
        std::uint64_t ignored;
        (void)::read(wake_.get(), &ignored, sizeof ignored);
        continue;
      }
      if (reading_.contains(fd)) readFrom(fd);
    }
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    takeNewConnections();
    const auto now = std::chrono::steady_clock::now();
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) finish(deadlines_.begin()->second, false);
  }
  std::lock_guard lock(mutex_);
  incoming_.clear();
  reading_.clear();
}

void RequestReader::takeNewConnections() {
  std::vector<std::pair<ClientConnection, std::string>> incoming;
  {
    std::lock_guard lock(mutex_);
    incoming.swap(incoming_);
  }
  for (auto& [connection, received] : incoming) {
    const int fd = connection.fd.get();
    const int flags = ::fcntl(fd, F_GETFL);
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = fd;
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 ||
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event) != 0)
      continue;  // closed as it goes out of scope
    const auto deadline = connection.readDeadline;
    auto& entry = reading_[fd];
    entry.connection = std::move(connection);
    entry.bytes = std::move(received);
    entry.expiry = deadlines_.emplace(deadline, fd);
    // Most clients have sent everything by now.
    readFrom(fd);
  }
}

// Reads one chunk and the process that sent it (the listener passes
// credentials, so the kernel attaches the sender to every write and a read
// never joins the writes of two senders).
static ssize_t receiveFrom(int fd, std::string& buffer, pid_t& sender) {
  iovec data{buffer.data(), buffer.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
  sender = -1;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS) {
      ucred credentials{};
      std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
      sender = credentials.pid;
    } else if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
      // Descriptors are not part of a request; close whatever was passed.
      const auto count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int passed;
        std::memcpy(&passed, CMSG_DATA(header) + i * sizeof(int), sizeof passed);
        ::close(passed);
      }
    }
  }
  return n;
}

RequestReader::Progress RequestReader::readReady(ClientConnection& connection, std::string& bytes,
                                                 std::string& buffer) {
  buffer.resize(kReadChunkSize);
  for (;;) {
    pid_t sender = 0;
    const ssize_t n = receiveFrom(connection.fd.get(), buffer, sender);
    if (n > 0) {
      const auto& peer = connection.peer;
      if (peer && sender != peer->pid && connection.otherSender == 0) connection.otherSender = sender;
      bytes.append(buffer.data(), static_cast<std::size_t>(n));
      if (bytes.size() > kMaxRequestBytes) {
        common::HelperLog::socket().error("Socket: request larger than " + std::to_string(kMaxRequestBytes) +
                                  " bytes \u2014 refused");
        return Progress::Closed;
      }
      continue;
    }
    if (n == 0) return bytes.empty() ? Progress::Closed : Progress::Complete;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return Progress::Waiting;
    return Progress::Closed;  // a failed read: nothing is logged
  }
}

void RequestReader::readFrom(int fd) {
  auto& entry = reading_.at(fd);
  const auto progress = readReady(entry.connection, entry.bytes, buffer_);
  if (progress != Progress::Waiting) finish(fd, progress == Progress::Complete);
}

void RequestReader::finish(int fd, bool complete) {
  const auto found = reading_.find(fd);
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
  deadlines_.erase(found->second.expiry);
  Reading done = std::move(found->second);
  reading_.erase(found);
  if (complete) complete_(std::move(done.connection), std::move(done.bytes));
}

int RequestReader::millisecondsToNextDeadline() const {
  if (deadlines_.empty()) return -1;
  const auto left = deadlines_.begin()->first - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  // Rounded up, so the loop never wakes just before a deadline and spins.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

}  // namespace corvane::socket
