// Reads the requests of admitted connections on one event loop, so that a
// client that is slow to send holds no worker: only complete requests are
// handed on. Every connection has one deadline for all of its request bytes;
// a client that misses it is closed without a reply or a log line.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/ipc/ReadinessWaiter.h"
#include "socket/ClientConnection.h"

namespace corvane::socket {

class RequestReader {
 public:
  // Called on the reader's thread with each complete, non-empty request.
  using Complete = std::function<void(ClientConnection, std::string request)>;
  // Starts the reader's thread unless the kernel refuses the descriptors it
  // waits on; ready() tells which.
  explicit RequestReader(Complete complete);
  // Closes the connections still being read.
  ~RequestReader();
  RequestReader(const RequestReader&) = delete;
  RequestReader& operator=(const RequestReader&) = delete;

  // Whether the reader runs; one that does not takes no connections.
  bool ready() const { return thread_.joinable(); }

  // Takes the connection over, with the request bytes already read from
  // it; any thread.
  void add(ClientConnection connection, std::string received = {});

  enum class Progress { Complete, Waiting, Closed };
  // Reads what the connection has ready without waiting, into bytes (a
  // buffer of kReadChunkSize bytes is used and reused), noting in the
  // connection who sent it. Complete: the client ended its side after some
  // bytes. Closed: the connection is done without a request (nothing sent,
  // too much sent, or a failed read).
  static Progress readReady(ClientConnection& connection, std::string& bytes, std::string& buffer);

 private:
  struct Reading {
    ClientConnection connection;
    std::string bytes;
    std::multimap<std::chrono::steady_clock::time_point, int>::iterator expiry;
  };
  void run();
  void takeNewConnections();
  void readFrom(int fd);
  void finish(int fd, bool complete);
  int millisecondsToNextDeadline() const;

  const Complete complete_;
  platform::ReadinessWaiter waiter_;  // woken for new connections and to stop

  std::mutex mutex_;
  std::vector<std::pair<ClientConnection, std::string>> incoming_;
  bool stopping_ = false;

  // Only the reader's thread touches these.
  std::unordered_map<int, Reading> reading_;
  std::multimap<std::chrono::steady_clock::time_point, int> deadlines_;
  std::string buffer_;

  std::thread thread_;
};

}  // namespace corvane::socket
