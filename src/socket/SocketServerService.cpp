#include "socket/SocketServerService.h"

#include <unistd.h>

#include <cerrno>

#include "platform/Result.h"
#include "platform/runtime/FreeMemory.h"
#include "platform/ipc/LocalListener.h"
#include "platform/fs/PrivateFolder.h"
#include "platform/fs/UniqueFd.h"
#include "socket/CommandDispatcher.h"
#include "socket/HelperClient.h"
#include "common/HelperLog.h"
#include "socket/RequestFraming.h"
#include "socket/RequestParser.h"

namespace corvane::socket {

namespace {

const common::Logger& log() { return common::HelperLog::socket(); }

std::string parentFolder(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::optional<std::string> textEntry(const nlohmann::json& info, std::string_view key) {
  if (!info.is_object()) return std::nullopt;
  const auto it = info.find(key);
  if (it == info.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

SocketServerService::SocketServerService(SocketServerDependencies dependencies)
    : deps_(std::move(dependencies)),
      // After a burst the freed request and response buffers sit in the
      // allocator's arenas; their pages go back once the workers go idle.
      clientQueue_(kClientWorkers,
                   platform::WorkerPool::Options{kClientWorkerIdleLimit,
                                                 [this] {
                                                   if (deps_.releaseMemory) deps_.releaseMemory();
                                                 }}),
      reader_([this](ClientConnection connection, std::string request) {
        serveRequest(std::move(connection), std::move(request));
      }) {
  if (!deps_.socketPath) deps_.socketPath = &SocketServerService::socketPath;
  if (!deps_.handleCommand) deps_.handleCommand = &socket::handleCommand;
  if (!deps_.clock) deps_.clock = &platform::systemClock();
  if (!deps_.sleeper) deps_.sleeper = &platform::threadSleeper();
  if (!deps_.notifications) deps_.notifications = &platform::NotificationCenter::defaultCenter();
  if (!deps_.releaseMemory) deps_.releaseMemory = platform::returnFreeMemory;
  // A trusted-signers file that is changed while the helper runs (made
  // writable by others, say) refuses every client; the reason is told once
  // for each state of the file that is read and refused.
  if (deps_.codeSigning != nullptr)
    deps_.codeSigning->observeTrustListRefusals([](const std::string& reason) {
      log().error("Socket: the trusted-signers list is refused: " + reason);
    });
}

SocketServerService::~SocketServerService() {
  stop();
  queue_.waitIdle();
  clientQueue_.waitIdle();
}

std::string SocketServerService::socketPath() { return helperSocketPath(); }

bool SocketServerService::isRunning() const {
  std::lock_guard lock(statusLock_);
  return isRunning_;
}

void SocketServerService::start() {
  {
    std::lock_guard lock(statusLock_);
    if (serverLoopActive_ || isRunning_) return;
    serverLoopActive_ = true;
    stopRequested_ = false;
  }
  queue_.submit([this] { runServerLoop(); });
}

void SocketServerService::stop() {
  int fd;
  std::optional<platform::ProcessActivity::Token> activity;
  {
    std::lock_guard lock(statusLock_);
    stopRequested_ = true;
    isRunning_ = false;
    fd = std::exchange(listenSocket_, -1);
    activity = std::exchange(activity_, std::nullopt);
  }
  if (activity && deps_.activity) deps_.activity->end(*activity);
  if (fd >= 0) {
    platform::listener_setup::shutDown(fd);  // wakes an accept blocked on it
    ::close(fd);
  }
  removeSocketFile();
}

void SocketServerService::removeSocketFile() {
  std::shared_ptr<platform::UniqueFd> folder;
  std::string name;
  {
    std::lock_guard lock(statusLock_);
    folder = socketFolder_;
    name = socketName_;
  }
  if (folder)
    platform::ignoreResult(platform::listener_setup::removeEntry(folder->get(), name),
                           "gone already, or never made: nothing to remove then");
}

void SocketServerService::runServerLoop() {
  using namespace std::chrono;
  auto startedAt = deps_.clock->now();
  serveOnce();
  std::unique_lock lock(statusLock_);
  if (stopRequested_) {
    serverLoopActive_ = false;
    return;
  }
  seconds delay{1};
  for (;;) {
    lock.unlock();
    closeListener();
    if (deps_.clock->now() - startedAt > seconds(60)) delay = seconds(1);
    log().error("Socket: server stopped unexpectedly, restart in " + std::to_string(delay.count()) + " s");
    deps_.sleeper->sleepFor(delay);
    lock.lock();
    if (stopRequested_) {
      serverLoopActive_ = false;
      return;
    }
    delay = std::min(delay * 2, seconds(30));
    lock.unlock();
    startedAt = deps_.clock->now();
    serveOnce();
    lock.lock();
    if (stopRequested_) {
      serverLoopActive_ = false;
      return;
    }
  }
}

void SocketServerService::serveOnce() {
  // Connections that are slow to send wait on the reader: without it there
  // is no listening, and the server loop tries again later.
  if (!reader_.ready()) {
    log().error("Socket: the request reader cannot start");
    return;
  }
  const std::string path = deps_.socketPath();
  const std::string folderPath = parentFolder(path);
  const std::string name = path.substr(path.rfind('/') + 1);

  // The folder is opened without following a link in its last component,
  // and every later step goes through that descriptor: nothing outside the
  // folder is changed, however long its path is.
  auto opened = platform::openPrivateFolder(folderPath);
  if (!opened) {
    using Kind = platform::FolderProblem::Kind;
    const platform::FolderProblem& problem = opened.error();
    switch (problem.kind) {
      case Kind::CannotCreate:
        log().error("Socket: failed to create dir " + folderPath + ": " + problem.description);
        break;
      case Kind::SymbolicLink:
        log().error("Socket: dir " + folderPath + " is a symbolic link \u2014 refused");
        break;
      case Kind::ForeignOwner:
        log().error("Socket: dir " + folderPath + " belongs to uid " + std::to_string(problem.owner) +
                    " \u2014 refused");
        break;
    }
    return;
  }
  auto folder = std::make_shared<platform::UniqueFd>(std::move(opened).value());
  namespace setup = platform::listener_setup;
  if (const auto made = setup::makeFolderPrivate(folder->get()); !made)
    log().error("Socket: chmod 700 failed for dir " + folderPath + ": " + std::to_string(made.error()));
  {
    std::lock_guard lock(statusLock_);
    socketFolder_ = folder;
    socketName_ = name;
  }

  platform::ignoreResult(setup::removeEntry(folder->get(), name),
                         "a socket left by an earlier run; the bind below says when it stays");

  const int fd = setup::newSocket();
  if (fd < 0) {
    log().error("Socket: socket() failed: " + std::to_string(errno));
    return;
  }
  {
    std::lock_guard lock(statusLock_);
    listenSocket_ = fd;
  }
  // Closes the descriptor unless stop() has already taken it.
  const auto forgetListener = [&] {
    bool owned;
    {
      std::lock_guard lock(statusLock_);
      owned = listenSocket_ == fd;
      if (owned) listenSocket_ = -1;
    }
    if (owned) ::close(fd);
  };

  // Accepted connections inherit this: the kernel then names the sender of
  // every chunk of request bytes, even of those sent before the accept.
  platform::ignoreResult(setup::passCredentials(fd),
                         "the kernel allows it on every local socket; a refusal leaves nothing to do");

  if (const auto bound = setup::bindInFolder(fd, folder->get(), name); !bound) {
    log().error("Socket: bind failed: " + std::to_string(bound.error()) + ", path=" + path);
    forgetListener();
    return;
  }
  if (const auto made = setup::makeSocketFilePrivate(folder->get(), name); !made)
    log().error("Socket: chmod 600 failed for " + path + ": " + std::to_string(made.error()));

  if (const auto listening = setup::listen(fd, 5); !listening) {
    log().error("Socket: listen failed: " + std::to_string(listening.error()));
    forgetListener();
    platform::ignoreResult(setup::removeEntry(folder->get(), name), "the failure is logged above");
    return;
  }

  std::optional<platform::ProcessActivity::Token> activity;
  if (deps_.activity) activity = deps_.activity->begin(kActivityOptions, std::string(kActivityReason));
  {
    std::lock_guard lock(statusLock_);
    if (stopRequested_) {
      // stop() ran during setup and could not see this listener yet.
      isRunning_ = false;
    } else {
      activity_ = activity;
      activity.reset();
      isRunning_ = true;
    }
  }
  if (activity && deps_.activity) deps_.activity->end(*activity);
  log().info("Socket server listening: " + path);
  acceptLoop(fd);
}

void SocketServerService::closeListener() {
  int fd;
  std::optional<platform::ProcessActivity::Token> activity;
  {
    std::lock_guard lock(statusLock_);
    isRunning_ = false;
    fd = std::exchange(listenSocket_, -1);
    activity = std::exchange(activity_, std::nullopt);
  }
  if (activity && deps_.activity) deps_.activity->end(*activity);
  if (fd >= 0) ::close(fd);
  removeSocketFile();
}

void SocketServerService::acceptLoop(int listenFd) {
  if (!isRunning()) return;
  for (;;) {
    const int client = platform::listener_setup::acceptConnection(listenFd);
    if (client < 0) {
      const int error = errno;
      if (!isRunning()) return;
      switch (error) {
        case EINTR:
        case EAGAIN:
        case ECONNABORTED:
        case EPROTO:
          break;
        case EBADF:
        case EINVAL:
        case ENOTSOCK:
          log().error("Socket: listening socket is invalid (" + std::to_string(error) + ")");
          return;
        default:
          log().error("Socket: accept failed: " + std::to_string(error) + ", retrying");
          deps_.sleeper->sleepFor(std::chrono::milliseconds(100));
          break;
      }
    } else if (auto admitted = admitClient(client)) {
      noteClientConnected();
      // Writes use MSG_NOSIGNAL and both directions are bounded by the
      // connection's deadlines, so no socket option is needed here.
      ClientConnection connection{platform::UniqueFd(client),
                                  std::chrono::steady_clock::now() + deps_.clientTimeout, deps_.clientTimeout,
                                  std::move(admitted->token), admitted->executable, 0};
      serveAdmitted(std::move(connection));
    } else {
      ::close(client);
    }
    if (!isRunning()) return;
  }
}

void SocketServerService::noteClientConnected() {
  {
    std::lock_guard lock(statusLock_);
    lastClientConnectedAt_ = deps_.clock->wallNow();
  }
  auto& queue = deps_.mainQueue ? *deps_.mainQueue : platform::mainQueue();
  auto* center = deps_.notifications;
  queue.post([center] { center->post(platform::notifications::clientConnected); });
}

std::optional<std::string> SocketServerService::teamIdentifier(const platform::CodeObject& code) {
  if (deps_.codeSigning == nullptr) return std::nullopt;
  const auto staticCode = deps_.codeSigning->staticCode(code);
  if (!staticCode) return std::nullopt;
  return textEntry(deps_.codeSigning->signingInformation(*staticCode),
                   platform::signing_info::teamIdentifier);
}

std::optional<std::string> SocketServerService::ownTeamIdentifier() {
  std::call_once(ownTeamOnce_, [this] {
    if (deps_.codeSigning == nullptr) return;
    const auto self = deps_.codeSigning->selfCode();
    if (!self) return;
    ownTeam_ = teamIdentifier(*self);
    if (ownTeam_) return;
    // Said once with every refusal, so whoever reads the log can mend the
    // trusted-signers file (owner, mode, a malformed line) or the signature.
    if (const auto staticCode = deps_.codeSigning->staticCode(*self))
      ownTeamProblem_ = deps_.codeSigning->signatureFailure(*staticCode);
  });
  return ownTeam_;
}

bool SocketServerService::validateClient(int fd) { return admitClient(fd).has_value(); }

std::optional<SocketServerService::AdmittedPeer> SocketServerService::admitClient(int fd) {
  const auto ownTeam = ownTeamIdentifier();
  if (!ownTeam) {
    log().error("Socket: Helper has no Team ID \u2014 all clients refused");
    if (!ownTeamProblem_.empty()) log().error("Socket: the helper's own signature does not verify: " + ownTeamProblem_);
    return std::nullopt;
  }
  const auto token = deps_.readPeerToken(fd);
  if (!token) {
    log().error("Socket: no peer token (" + std::to_string(token.error()) + ") \u2014 client refused");
    return std::nullopt;
  }
  auto& signing = *deps_.codeSigning;
  const auto code = signing.guestCode(*token);
  if (!code) {
    log().error("Socket: client code not found \u2014 refused");
    return std::nullopt;
  }
  if (!signing.checkValidity(*code, platform::kAnchorRequirement)) {
    log().error("Socket: client signature is not valid \u2014 refused");
    return std::nullopt;
  }
  nlohmann::json info = nlohmann::json::object();
  if (const auto staticCode = signing.staticCode(*code)) info = signing.signingInformation(*staticCode);
  const auto identifier = textEntry(info, platform::signing_info::identifier);
  const auto team = textEntry(info, platform::signing_info::teamIdentifier);
  if (identifier == kClientIdentifier && team && *team == *ownTeam)
    return AdmittedPeer{*token, signing.executableIdentity(*code)};
  log().error("Socket: client " + identifier.value_or("?") + " team " + team.value_or("?") +
              " \u2014 refused");
  return std::nullopt;
}

void SocketServerService::serveAdmitted(ClientConnection connection) {
  auto shared = std::make_shared<ClientConnection>(std::move(connection));
  clientQueue_.submit([this, shared] {
    // Most clients have sent their whole request by the time a worker takes
    // it up: it is answered here. The rest wait on the reader's loop, not on
    // a worker, and come back through serveRequest.
    thread_local std::string buffer;
    std::string request;
    switch (RequestReader::readReady(*shared, request, buffer)) {
      case RequestReader::Progress::Complete:
        answer(std::move(*shared), request);
        break;
      case RequestReader::Progress::Waiting:
        reader_.add(std::move(*shared), std::move(request));
        break;
      case RequestReader::Progress::Closed:
        break;
    }
  });
}

void SocketServerService::serveRequest(ClientConnection connection, std::string request) {
  auto shared = std::make_shared<ClientConnection>(std::move(connection));
  auto bytes = std::make_shared<std::string>(std::move(request));
  clientQueue_.submit([this, shared, bytes] { answer(std::move(*shared), *bytes); });
}

void SocketServerService::answer(ClientConnection connection, std::string& request) {
  const std::size_t answered = handleClient(std::move(connection), request);
  const bool large = request.size() >= kLargeExchangeBytes || answered >= kLargeExchangeBytes;
  // The request's text, its parsed form and the response are freed by
  // now; in the allocator's arenas they would keep the process tens of
  // megabytes larger long after, so a large exchange gives them back.
  std::string().swap(request);
  if (large) deps_.releaseMemory();
}

std::size_t SocketServerService::handleClient(ClientConnection connection, const std::string& request) const {
  const int fd = connection.fd.get();
  const auto limit = connection.writeLimit;
  // Between the check at the accept and now, the admitted process may have
  // handed the connection to another program; such a request gets nothing.
  if (deps_.confirmPeer && !deps_.confirmPeer(connection)) {
    log().error("Socket: client code not found \u2014 refused");
    return 0;
  }
  const auto parsed = parseRequest(request);
  if (!parsed) {
    sendError(fd, "Invalid JSON", limit);
    return 0;
  }
  const auto response = deps_.handleCommand(parsed->command, parsed->object);
  const auto encoded = encodeResponse(response);
  if (encoded.failure) {
    log().error("Socket: handleClient encode failed: " + *encoded.failure);
    sendError(fd, "Encode failed", limit);
    return 0;
  }
  if (const auto written = writeAll(fd, encoded.bytes, limit); !written) {
    const int error = written.error();
    log().error("Socket: response not delivered (" + std::to_string(encoded.bytes.size()) +
                " bytes), errno=" + std::to_string(error) + (error == EPIPE ? " (client closed)" : ""));
  }
  return encoded.bytes.size();
}

}  // namespace corvane::socket
