/*
 * Gathers the bytes of many connections on one thread. add() queues a connection under the mutex
 * and wakes the loop, which moves it into reading_ and deadlines_; only the loop touches those
 * while it runs, so they need no lock. Each readiness event appends to the connection's bytes
 * until readReady reports an end, and finish() then drops the bookkeeping and passes a complete
 * request to the callback.
 */
#include "socket/RequestReader.h"

#include <cerrno>

#include "common/HelperLog.h"
#include "platform/ipc/ReadinessWaiter.h"
#include "socket/RequestFraming.h"

namespace corvane::socket {

RequestReader::RequestReader(Complete complete) : complete_(std::move(complete)) {
  // Started in the body, when every member that run() uses is already constructed.
  if (waiter_.valid()) thread_ = std::thread([this] { run(); });
}

RequestReader::~RequestReader() {
  if (!ready()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  waiter_.wake();
  thread_.join();
}

void RequestReader::add(ClientConnection connection, std::string received) {
  {
    std::lock_guard lock(mutex_);
    incoming_.emplace_back(std::move(connection), std::move(received));
  }
  waiter_.wake();
}

void RequestReader::run() {
  for (;;) {
    // Sockets are read before deadlines are checked, so a request completed in the same round as
    // its deadline is still handed on. The contains test matters because readFrom looks the
    // descriptor up with at(), which throws for an unknown one.
    for (const int fd : waiter_.wait(millisecondsToNextDeadline()))
      if (reading_.contains(fd)) readFrom(fd);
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
    // Swapping keeps the lock short: reads and callbacks run without it, so add() never waits for
    // them.
    incoming.swap(incoming_);
  }
  for (auto& [connection, received] : incoming) {
    const int fd = connection.fd.get();
    if (!waiter_.watch(fd)) continue;  // closed as it goes out of scope
    const auto deadline = connection.readDeadline;
    auto& entry = reading_[fd];
    entry.connection = std::move(connection);
    entry.bytes = std::move(received);
    // A multimap iterator stays valid while other entries come and go, so finish() can erase
    // exactly this one even when several connections share a deadline.
    entry.expiry = deadlines_.emplace(deadline, fd);
    // Most clients have sent everything by now.
    readFrom(fd);
  }
}

RequestReader::Progress RequestReader::readReady(ClientConnection& connection, std::string& bytes,
                                                 std::string& buffer) {
  buffer.resize(kReadChunkSize);
  for (;;) {
    pid_t sender = 0;
    // The listener passes credentials, so the kernel names the sender of
    // every chunk and a read never joins the writes of two senders.
    const ssize_t n = platform::receiveWithSender(connection.fd.get(), buffer, sender);
    if (n > 0) {
      const auto& peer = connection.peer;
      // The first foreign sender is kept, and later chunks from the peer do not clear it; the
      // shared server's confirmPeer refuses a connection that has one.
      if (peer && sender != peer->pid && connection.otherSender == 0) connection.otherSender = sender;
      bytes.append(buffer.data(), static_cast<std::size_t>(n));
      // Exactly 16777216 bytes are accepted and one more is refused; tested after each append, the
      // text overshoots by at most one chunk.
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
  // Unwatched while the descriptor is still open: once it is closed, its number can belong to a
  // new connection.
  waiter_.unwatch(fd);
  deadlines_.erase(found->second.expiry);
  // Moved out before the erase, so the maps are settled when the callback runs; an incomplete
  // request closes its connection as this goes out of scope.
  Reading done = std::move(found->second);
  reading_.erase(found);
  if (complete) complete_(std::move(done.connection), std::move(done.bytes));
}

int RequestReader::millisecondsToNextDeadline() const {
  if (deadlines_.empty()) return -1;
  const auto left = deadlines_.begin()->first - std::chrono::steady_clock::now();
  // A deadline already past gives 0, not a negative count that could be taken for the -1 of having
  // no deadline.
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  // Rounded up, so the loop never wakes just before a deadline and spins.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

}  // namespace corvane::socket
