// The socket server: a Unix-domain stream socket in the group container,
// listening for the whole life of the process and set up again after a
// growing pause whenever a listening run ends. Connections are accepted one
// at a time; each peer's signature is checked before the next accept. The
// request bytes of admitted connections are read on one event loop, and each
// complete request is served by a bounded pool, side by side.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/runtime/Clock.h"
#include "platform/codesign/CodeSigning.h"
#include "platform/runtime/MainQueue.h"
#include "platform/desktop/NotificationCenter.h"
#include "platform/process/ProcessActivity.h"
#include "platform/runtime/WorkerPool.h"
#include "platform/user/GroupContainer.h"
#include "socket/ClientConnection.h"
#include "socket/RequestParameters.h"
#include "socket/RequestReader.h"
#include "records/SocketResponse.h"

namespace corvane::socket {

// The response envelope is a record (records/SocketResponse.h).
using records::encodeResponse;
using records::EncodedResponse;
using records::SocketResponse;


inline constexpr std::string_view kClientIdentifier = platform::kMainApplicationIdentifier;
inline constexpr std::uint64_t kActivityOptions = 0xFFFFFF;
inline constexpr std::string_view kActivityReason = "Corvane Helper IPC socket server";
inline constexpr std::size_t kClientWorkers = 64;
// A client worker that has had nothing to do for this long ends.
inline constexpr std::chrono::seconds kClientWorkerIdleLimit{15};
// A request or response at least this large is followed, once it has been
// answered and its buffers freed, by handing the allocator's free memory
// back to the system.
inline constexpr std::size_t kLargeExchangeBytes = 1 << 20;

// What the server needs from outside; every piece can be replaced in tests.
struct SocketServerDependencies {
  platform::CodeSigning* codeSigning = nullptr;
  platform::ProcessActivity* activity = nullptr;
  platform::MainQueue* mainQueue = nullptr;  // null: the process's main queue
  platform::NotificationCenter* notifications = nullptr;
  platform::Clock* clock = nullptr;
  platform::Sleeper* sleeper = nullptr;
  std::function<std::string()> socketPath;
  std::function<platform::Result<platform::PeerToken, int>(int fd)> readPeerToken = platform::readPeerToken;
  std::function<SocketResponse(std::string_view command, const Request& request)> handleCommand;
  // The time for a request's bytes (from the accept) and, again, for its
  // response (from the first byte written).
  std::chrono::milliseconds clientTimeout{60000};
  // Asked once a request is complete and before it is served: whether the
  // connection still belongs to the process that was admitted. False: the
  // connection is closed without a reply. Left out: not asked.
  std::function<bool(const ClientConnection&)> confirmPeer;
  // Gives freed memory back to the system; after a large request and when a
  // client worker ends for idleness. Left out: platform::returnFreeMemory.
  std::function<void()> releaseMemory;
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

  // True when the connected peer is the signed main application of our team.
  bool validateClient(int fd);
  // The same check, giving who was admitted: the peer's token and the
  // executable that was verified.
  struct AdmittedPeer {
    platform::PeerToken token;
    std::optional<platform::ExecutableIdentity> executable;
  };
  std::optional<AdmittedPeer> admitClient(int fd);
  std::optional<std::string> ownTeamIdentifier();
  std::optional<std::string> teamIdentifier(const platform::CodeObject& code);

  // Answers one complete request and closes the connection on every path.
  // Gives the size of the response written (0 when none was).
  std::size_t handleClient(ClientConnection connection, const std::string& request) const;

  bool isRunning() const;

 private:
  void runServerLoop();
  void serveOnce();
  void closeListener();
  void acceptLoop(int listenFd);
  void noteClientConnected();
  // Removes the socket file through the folder it was bound in.
  void removeSocketFile();
  // Hands an admitted connection to a client worker, which reads what has
  // arrived and answers it, or leaves the rest of it to the reader.
  void serveAdmitted(ClientConnection connection);
  // Hands a complete request to a client worker.
  void serveRequest(ClientConnection connection, std::string request);
  // On a client worker: answers the request and closes the connection.
  void answer(ClientConnection connection, std::string& request);

  SocketServerDependencies deps_;
  // Declared so that they end in this order: accepting, reading, serving.
  platform::WorkerPool clientQueue_;  // one work item per complete request
  RequestReader reader_;              // request bytes of admitted connections
  platform::WorkerPool queue_{1};     // serial: setup, accept, peer checks

  mutable std::mutex statusLock_;
  int listenSocket_ = -1;
  // The container folder the socket was bound in, and the socket's name there.
  std::shared_ptr<platform::UniqueFd> socketFolder_;
  std::string socketName_;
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
