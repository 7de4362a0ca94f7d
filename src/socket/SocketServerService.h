// The socket server: a Unix-domain stream socket in the group container,
// listening for the whole life of the process and set up again after a
// growing pause whenever a listening run ends. Connections are accepted one
// at a time; each peer's signature is checked before the next accept, and
// admitted connections are served side by side by a bounded pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "platform/Clock.h"
#include "platform/CodeSigning.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/ProcessActivity.h"
#include "platform/WorkerPool.h"
#include "socket/RequestParameters.h"
#include "socket/SocketResponse.h"

namespace corvane::socket {

inline constexpr std::string_view kClientIdentifier = "com.corvane.zav";
inline constexpr std::uint64_t kActivityOptions = 0xFFFFFF;
inline constexpr std::string_view kActivityReason = "Corvane Helper IPC socket server";
// Longest socket path bound; longer paths are cut to this many bytes.
inline constexpr std::size_t kMaxSocketPathBytes = 103;
inline constexpr std::size_t kClientWorkers = 64;

// What the server needs from outside; every piece can be replaced in tests.
struct SocketServerDependencies {
  platform::CodeSigning* codeSigning = nullptr;
  platform::ProcessActivity* activity = nullptr;
  platform::MainQueue* mainQueue = nullptr;  // null: the process's main queue
  platform::NotificationCenter* notifications = nullptr;
  platform::Clock* clock = nullptr;
  platform::Sleeper* sleeper = nullptr;
  std::function<std::string()> socketPath;
  std::function<std::variant<platform::PeerToken, int>(int fd)> readPeerToken = platform::readPeerToken;
  std::function<SocketResponse(std::string_view command, const Request& request)> handleCommand;
  std::chrono::seconds clientTimeout{60};
};

class SocketServerService {
 public:
  explicit SocketServerService(SocketServerDependencies dependencies);
  // Stops the service and waits for its threads (test instances only: the
  // shared instance is never destroyed).
  ~SocketServerService();
  SocketServerService(const SocketServerService&) = delete;
  SocketServerService& operator=(const SocketServerService&) = delete;

  // The process's server, created on first use and never destroyed.
  static SocketServerService& shared();

  // Queues the server loop unless it is already active or listening; returns
  // at once.
  void start();
  // Tears the service down: wakes a blocked accept, closes the listener and
  // removes the socket file; the server loop ends instead of restarting.
  void stop();

  // The socket path: the group container + "/socket".
  static std::string socketPath();
  // The path as bound: at most the first kMaxSocketPathBytes bytes.
  static std::string boundSocketPath(const std::string& path);

  // True when the connected peer is the signed main application of our team.
  bool validateClient(int fd);
  std::optional<std::string> ownTeamIdentifier();
  std::optional<std::string> teamIdentifier(const platform::CodeObject& code);

  // Reads one request, answers it and closes fd on every path.
  void handleClient(int fd) const;

  bool isRunning() const;

 private:
  void runServerLoop();
  void serveOnce();
  void closeListener();
  void acceptLoop(int listenFd);
  void noteClientConnected();

  SocketServerDependencies deps_;
  platform::WorkerPool queue_{1};                  // serial: setup, accept, peer checks
  platform::WorkerPool clientQueue_{kClientWorkers};  // one work item per admitted client

  mutable std::mutex statusLock_;
  int listenSocket_ = -1;
  bool isRunning_ = false;
  bool serverLoopActive_ = false;
  bool stopRequested_ = false;
  std::optional<std::chrono::system_clock::time_point> lastClientConnectedAt_;
  std::optional<platform::ProcessActivity::Token> activity_;

  std::once_flag ownTeamOnce_;
  std::optional<std::string> ownTeam_;
  std::string ownTeamProblem_;  // why there is no own team, when known
};

}  // namespace corvane::socket
