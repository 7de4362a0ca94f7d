// The helper as it ships: the tray application started without a display,
// serving its socket, and refreshing its status when a client is admitted.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "menubar/model/SummaryPayload.h"
#include "platform/UniqueFd.h"
#include "support/HelperSandbox.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Counts the opens of one file. Every status refresh reads the main
// application's summary file in the group container.
class OpenCounter {
 public:
  explicit OpenCounter(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_.get() < 0 || ::inotify_add_watch(fd_.get(), path.c_str(), IN_OPEN) < 0)
      throw std::runtime_error("cannot watch " + path);
  }
  // Adds up the opens seen until `quiet` passes without one.
  int opensUntilQuietFor(std::chrono::milliseconds quiet) {
    int opens = 0;
    for (;;) {
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) return opens;
      alignas(inotify_event) char buffer[4096];
      const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_OPEN) ++opens;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  platform::UniqueFd fd_;
};

TEST(TrayE2E, ServesTheSocketHeadlessAndRefreshesOnceForAnAdmittedClient) {
  HelperSandbox sandbox;
  const std::string summary = sandbox.container() + "/" + std::string(menubar::kSummaryFileName);
  fs::create_directories(sandbox.container());
  std::ofstream(summary) << "{}";
  sandbox.start();
  EXPECT_TRUE(sandbox.logged("service", "info",
                             "No system tray is available; no status item could be shown. The helper keeps running."));

  OpenCounter counter(summary);
  // The launch refresh is over once the tray has started; nothing refreshes
  // until a client comes (the periodic refresh is a minute away).
  EXPECT_EQ(counter.opensUntilQuietFor(500ms), 0);

  const auto reply = sandbox.send(R"({"command":"ping"})");
  EXPECT_EQ(reply.out, R"({"success":{"pong":true}})");
  EXPECT_EQ(counter.opensUntilQuietFor(1500ms), 1);
}

}  // namespace
}  // namespace corvane::testing
