// Socket load generator: N concurrent clients, each connecting, sending one
// "ping" request, half-closing and reading the reply, over and over. Reports
// requests per second and p50/p99 latency. With --echo it first starts a
// minimal echo server on a temporary Unix socket (same one-request-per-
// connection framing, a bounded pool of 64 workers) and loads that instead,
// as the baseline the helper is compared with.
//
//   socket_load --socket PATH --connections N --requests TOTAL
//   socket_load --socket PATH --connections N --seconds S
//   socket_load --echo --connections N --requests TOTAL
//   ... --request-file PATH            (send that file's bytes instead of a ping)
//   socket_load --serve-echo PATH      (only the echo server, until killed,
//                                       so that its CPU time can be read apart)
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/ipc/SendAll.h"
#include "platform/fs/UniqueFd.h"
#include "platform/runtime/WorkerPool.h"

namespace {

using Clock = std::chrono::steady_clock;
using corvane::platform::UniqueFd;

constexpr std::string_view kPing = R"({"command":"ping"})";
// What every client sends: a ping, or the contents of --request-file.
std::string g_request(kPing);

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  return address;
}

std::string readToEnd(int fd) {
  std::string data;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n > 0) data.append(buffer, static_cast<std::size_t>(n));
    else if (n < 0 && errno == EINTR) continue;
    else return data;
  }
}

// One request; false when no reply came back.
bool roundTrip(const sockaddr_un& address) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    return false;
  if (!corvane::platform::sendAll(fd.get(), g_request)) return false;
  ::shutdown(fd.get(), SHUT_WR);
  return !readToEnd(fd.get()).empty();
}

class EchoServer {
 public:
  explicit EchoServer(std::string path) : path_(std::move(path)) {
    ::unlink(path_.c_str());
    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto address = addressOf(path_);
    if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_.get(), 5) != 0) {
      std::perror("echo server");
      std::exit(1);
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~EchoServer() {
    stopping_ = true;
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
    ::unlink(path_.c_str());
  }

 private:
  void serve() {
    while (!stopping_) {
      const int client = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      pool_.submit([client] {
        UniqueFd connection(client);
        const std::string request = readToEnd(client);
        corvane::platform::sendAll(client, request);
      });
    }
  }

  std::string path_;
  UniqueFd listener_;
  corvane::platform::WorkerPool pool_{64};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

struct Result {
  double requestsPerSecond = 0;
  double p50Micros = 0;
  double p99Micros = 0;
  std::size_t failures = 0;
};

Result runLoad(const std::string& path, int connections, long total, double limitSeconds) {
  const auto address = addressOf(path);
  // With a time limit, every client goes on until it has passed.
  const long perClient = limitSeconds > 0 ? std::numeric_limits<long>::max() : std::max<long>(1, total / connections);
  const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limitSeconds));
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(connections));
  std::atomic<std::size_t> failures{0};
  std::vector<std::thread> clients;
  const auto started = Clock::now();
  for (int c = 0; c < connections; ++c) {
    clients.emplace_back([&, c] {
      auto& mine = latencies[static_cast<std::size_t>(c)];
      if (limitSeconds <= 0) mine.reserve(static_cast<std::size_t>(perClient));
      for (long i = 0; i < perClient && (limitSeconds <= 0 || Clock::now() < until); ++i) {
        const auto before = Clock::now();
        if (!roundTrip(address)) ++failures;
        mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
      }
    });
  }
  for (auto& client : clients) client.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

  std::vector<double> all;
  for (const auto& list : latencies) all.insert(all.end(), list.begin(), list.end());
  std::sort(all.begin(), all.end());
  const auto at = [&](double q) { return all[static_cast<std::size_t>(q * static_cast<double>(all.size() - 1))]; };
  return {static_cast<double>(all.size()) / seconds, at(0.50), at(0.99), failures.load()};
}

}  // namespace

int main(int argc, char** argv) {
  std::string socketPath;
  std::string servePath;
  bool echo = false;
  int connections = 1;
  long requests = 10000;
  double seconds = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--socket" && i + 1 < argc) socketPath = argv[++i];
    else if (arg == "--echo") echo = true;
    else if (arg == "--serve-echo" && i + 1 < argc) servePath = argv[++i];
    else if (arg == "--connections" && i + 1 < argc) connections = std::atoi(argv[++i]);
    else if (arg == "--requests" && i + 1 < argc) requests = std::atol(argv[++i]);
    else if (arg == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
    else if (arg == "--request-file" && i + 1 < argc) {
      std::ifstream in(argv[++i], std::ios::binary);
      g_request.assign(std::istreambuf_iterator<char>(in), {});
    } else {
      std::fprintf(stderr,
                   "usage: socket_load (--socket PATH | --echo) [--connections N] [--requests TOTAL | --seconds S]\n"
                   "                   [--request-file PATH]\n"
                   "       socket_load --serve-echo PATH\n");
      return 1;
    }
  }
  if (!servePath.empty()) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before the server's threads start
    EchoServer server(servePath);
    int signal = 0;
    ::sigwait(&stop, &signal);
    return 0;
  }
  if (connections < 1 || requests < 1 || (socketPath.empty() && !echo)) return 1;

  std::unique_ptr<EchoServer> server;
  if (echo) {
    socketPath = (std::filesystem::temp_directory_path() / ("corvane-echo-" + std::to_string(::getpid()))).string();
    server = std::make_unique<EchoServer>(socketPath);
  }
  const auto result = runLoad(socketPath, connections, requests, seconds);
  std::printf("%-6s connections=%-3d requests/s=%9.0f p50=%7.1fus p99=%8.1fus failures=%zu\n",
              echo ? "echo" : "helper", connections, result.requestsPerSecond, result.p50Micros,
              result.p99Micros, result.failures);
  return result.failures == 0 ? 0 : 2;
}
