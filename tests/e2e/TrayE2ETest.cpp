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
#include "support/OpenCounter.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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
