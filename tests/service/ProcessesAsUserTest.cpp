// Listing and ending real processes as an unprivileged user, where the
// system and ownership rules decide what may go.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/process/ProcessTable.h"
#include "platform/apps/RunningApplications.h"
#include "service/HelperProcessSnapshot.h"
#include "support/DeletionFixtures.h"
#include "support/TestUser.h"

namespace corvane::service {
namespace {

TEST(ProcessesAsUser, OwnProcessesAreListedAndEndedOthersAreRefused) {
  CORVANE_SKIP_WITHOUT_TEST_USER();
  testing::ScratchDir scratch;
  const std::string executable = scratch / "bin/worker";
  testing::fs::create_directories(scratch / "bin");
  testing::fs::copy_file(CORVANE_TEST_APP_BINARY, executable);
  // Taken before runAsTestUser so that the lambda captures the pid of this process, which is
  // expected to belong to uid 0.
  const pid_t rootProcess = ::getpid();

  // The lambda can only report through its number: 0 means every step held, and otherwise the tens
  // tell the step, 10 for the snapshot, 20 for the list, 30 for root's process and 40 for ending
  // the worker.
  const int result = testing::runAsTestUser([&] {
    auto& table = platform::systemProcessTable();
    auto& applications = platform::systemRunningApplications();
    testing::FakeApp worker(executable);
    const auto snapshot = captureProcessSnapshot(worker.pid(), table);
    if (!snapshot) return 10;
    if (snapshot->uid != ::getuid() || snapshot->isSystemProcess || snapshot->isProtected) return 11;
    if (snapshot->name != "worker" || snapshot->path != executable) return 12;

    const auto listed = collectProcessSnapshots(false, nullptr, table);
    const auto mine = [&](const HelperProcessSnapshot& s) { return s.uid == ::getuid() && !s.isSystemProcess; };
    // all_of also holds for an empty list, so the next check, that the worker is in it, is what
    // shows that something was listed.
    if (!std::all_of(listed.begin(), listed.end(), mine)) return 20;
    if (std::none_of(listed.begin(), listed.end(), [&](const auto& s) { return s.pid == worker.pid(); })) return 21;

    // root's process: seen only with the system processes, never ended.
    const auto root = captureProcessSnapshot(rootProcess, table);
    if (!root || root->uid != 0 || !root->isSystemProcess) return 30;
    if (terminateProcess(*root, true, applications, table) != TerminationResult::refused) return 31;

    // Comes last because the listing above needs the worker alive. The result done is not taken as
    // proof: the process itself must end within ten seconds.
    if (terminateProcess(*snapshot, false, applications, table) != TerminationResult::done) return 40;
    if (!worker.endsWithin(std::chrono::seconds(10))) return 41;
    return 0;
  });
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace corvane::service
