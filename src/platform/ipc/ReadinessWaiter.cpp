/*
 * Collects readiness from many descriptors in one epoll set, which also holds an eventfd so that
 * another thread can interrupt the wait. A descriptor is registered once and then reported by
 * number from each wait that finds it ready, while the eventfd is drained internally and left out
 * of the result. Reading is left to the caller, which can take a chunk together with its sender's
 * process id from the socket's control data.
 */
#include "platform/ipc/ReadinessWaiter.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/Result.h"

namespace corvane::platform {

namespace {
constexpr int kMaxEvents = 64;
}  // namespace

ReadinessWaiter::ReadinessWaiter()
    : events_(::epoll_create1(EPOLL_CLOEXEC)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!valid()) return;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = wake_.get();
  // Without the eventfd in the set no wake could end a wait, so dropping the epoll descriptor
  // makes valid() report the failure.
  if (::epoll_ctl(events_.get(), EPOLL_CTL_ADD, wake_.get(), &event) != 0) events_.reset();
}

bool ReadinessWaiter::watch(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  epoll_event event{};
  // Without EPOLLET this is level-triggered: a descriptor with input left unread is reported again
  // by the next wait.
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.fd = fd;
  return ::epoll_ctl(events_.get(), EPOLL_CTL_ADD, fd, &event) == 0;
}

void ReadinessWaiter::unwatch(int fd) { ::epoll_ctl(events_.get(), EPOLL_CTL_DEL, fd, nullptr); }

void ReadinessWaiter::wake() {
  const std::uint64_t one = 1;
  ignoreResult(::write(wake_.get(), &one, sizeof one), "a full counter has been woken already");
}

std::vector<int> ReadinessWaiter::wait(int timeoutMs) {
  epoll_event events[kMaxEvents];
  // A failed or interrupted wait returns -1, which skips the loop and gives an empty list, just as
  // a timeout does.
  const int count = ::epoll_wait(events_.get(), events, kMaxEvents, timeoutMs);
  std::vector<int> ready;
  for (int i = 0; i < count; ++i) {
    const int fd = events[i].data.fd;
    if (fd == wake_.get()) {
      std::uint64_t ignored;
      // Reading resets the counter to zero, so several wakes before this point end one wait; left
      // unread, it would end every later wait at once.
      ignoreResult(::read(wake_.get(), &ignored, sizeof ignored), "only the wake-up counts");
      continue;
    }
    ready.push_back(fd);
  }
  return ready;
}

ssize_t receiveWithSender(int fd, std::string& buffer, pid_t& sender) {
  iovec data{buffer.data(), buffer.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
  sender = -1;
  // A failed read fills in no control data: there is nothing to look at.
  if (n < 0) return n;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS) {
      ucred credentials{};
      std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
      sender = credentials.pid;
    } else if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
      // Descriptors are not part of a request; close whatever was passed.
      const auto count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      // The count comes from the payload length: with a 16-byte header, a cmsg_len of 24 leaves 8
      // bytes, or two 4-byte descriptors.
      for (std::size_t i = 0; i < count; ++i) {
        int passed;
        std::memcpy(&passed, CMSG_DATA(header) + i * sizeof(int), sizeof passed);
        ::close(passed);
      }
    }
  }
  return n;
}

}  // namespace corvane::platform
