/*
 * Checks the rules for system and protected processes, the listing and capture of process
 * snapshots, the CPU share sampler, the ending of processes and the reading of memory footprints.
 * A fake process table supplies ids, owners, paths and counters, and a manual clock moves time, so
 * shares come out as exact numbers and no real process is signalled. A CPU share needs two rounds:
 * cpuPercent stores a process's total, finishSample sets the reference time, and a later
 * cpuPercent divides the growth by the time passed since then. The termination tests read the
 * signals and requests recorded by the fakes to see which route was taken.
 */
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "service/FakeProcessTable.h"
#include "service/HelperProcessSnapshot.h"
#include "service/ProcessCPUSampler.h"
#include "service/ProcessMemoryReader.h"

namespace corvane::service {
namespace {

using testing::FakeProcessTable;
using testing::ManualClock;
using Process = FakeProcessTable::Process;

// Two different users, neither of them 0, since root's processes count as system whatever their
// path.
constexpr std::uint32_t kOwn = 501;
constexpr std::uint32_t kOther = 502;

TEST(ProcessRules, SystemProcessesByOwnerAndExecutable) {
  // The folder must match from the start of the path and as a whole component: "/usrlocal/x" and
  // "/home/ann/bin/usr/x" both fail. Below /Library, the Apple folder counts and Application
  // Support does not. A foreign owner alone does not make a process system if its path can be
  // read.
  struct Case {
    std::string path;
    std::uint32_t uid;
    bool system;
  } cases[] = {
      {"/Applications/A.app/Contents/MacOS/A", 0, true},  // root's
      {"", kOwn, false},                                  // ours, unreadable
      {"", kOther, true},                                 // someone else's, unreadable
      {"/usr/local/bin/tool", kOwn, true},
      {"/System/Applications/Notes.app/Contents/MacOS/Notes", kOwn, true},
      {"/sbin/init", kOwn, true},
      {"/bin/sh", kOwn, true},
      {"/var/db/x", kOwn, true},
      {"/Library/Apple/x", kOwn, true},
      {"/Library/Application Support/x", kOwn, false},
      {"/Applications/A.app/Contents/MacOS/A", kOther, false},
      {"/usrlocal/x", kOwn, false},
      {"/home/ann/bin/usr/x", kOwn, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isSystemProcess(c.path, c.uid, kOwn), c.system) << c.path << " " << c.uid;
}

TEST(ProcessRules, ProtectedProcessesByIdAndName) {
  // Ids of 1 and below and the caller's own id are protected whatever the name. Otherwise the name
  // decides, without regard to case: "MDS" matches, and so does a name with "corvane" anywhere
  // inside it.
  struct Case {
    pid_t pid;
    std::string name;
    bool isProtected;
  } cases[] = {
      {1, "init", true},         {0, "", true},           {-5, "x", true},
      {777, "anything", true},  // our own process
      {40, "MDS", true},         {40, "WindowServer", true}, {40, "myCorVaNeTool", true},
      {40, "corvane", true},     {40, "mdworker_shared", false}, {40, "", false},
      {40, "dock", false},  // only refused at termination
  };
  for (const auto& c : cases) EXPECT_EQ(isProtectedProcess(c.pid, c.name, 777), c.isProtected) << c.pid << c.name;
  EXPECT_EQ(protectedProcessNames().size(), 14u);
  EXPECT_EQ(snapshotProtectedProcessNames().size(), 16u);
  // The entry is a shortened name of 16 characters in lower case.
  EXPECT_TRUE(snapshotProtectedProcessNames().contains("notificationcent"));
}

class ProcessListing : public ::testing::Test {
 protected:
  ProcessListing() {
    // The listing takes no user id as an argument, so the fake processes have to carry the one the
    // test really runs under. That makes some expectations depend on whether it runs as root.
    own = static_cast<std::uint32_t>(::getuid());
    // Someone else: the test user when we are root, root otherwise.
    other = own == 0 ? 65534 : 0;
  }
  // A process of the current user with 8192 bytes of memory, no CPU time and no footprint. The
  // default path is outside the system folders.
  Process mine(std::string name, std::string path = "/opt/app/bin/tool") {
    return {platform::TaskInfo{8192, 0, 0}, std::move(name), std::move(path), own, std::nullopt};
  }
  std::vector<HelperProcessSnapshot> list(bool includeSystem, ProcessCPUSampler* sampler = nullptr) {
    // Without a sampler the CPU share of each snapshot is 0.
    return collectProcessSnapshots(includeSystem, sampler, table);
  }
  static std::vector<pid_t> pids(const std::vector<HelperProcessSnapshot>& snapshots) {
    std::vector<pid_t> result;
    for (const auto& s : snapshots) result.push_back(s.pid);
    return result;
  }

  std::uint32_t own = 0;
  std::uint32_t other = 0;
  FakeProcessTable table;
  ManualClock clock;
};

// The ids are added out of numerical order on purpose, so a listing that sorted them would fail.
TEST_F(ProcessListing, KeepsTheSystemOrderAndFiltersSystemAndForeignProcesses) {
  table.add(90, mine("editor", "/opt/editor/bin/editor"));
  table.add(0, mine("swapper"));
  table.add(12, mine("bash", "/usr/bin/bash"));
  table.add(55, {platform::TaskInfo{4096, 0, 0}, "theirs", "/opt/x", other, {}});
  table.add(31, {platform::TaskInfo{4096, 0, 0}, "", "", std::nullopt, {}});  // owner unreadable
  table.add(60, {std::nullopt, "gone", "/opt/gone", own, {}});               // ended meanwhile
  table.add(7, mine("worker"));

  // Run as an ordinary user, bash drops out by its path, and 55 and 31 drop out as root's. Run as
  // root, 55 belongs to user 65534 and is no system process, yet it is missing too, because
  // foreign processes are filtered as well.
  const auto visible = list(false);
  if (own == 0) {
    EXPECT_TRUE(visible.empty());  // everything root runs is system
  } else {
    EXPECT_EQ(pids(visible), (std::vector<pid_t>{90, 7}));
  }

  // Including system processes also brings in foreign ones. Id 0 and the process without task data
  // stay out in either mode.
  const auto all = list(true);
  ASSERT_EQ(pids(all), (std::vector<pid_t>{90, 12, 55, 31, 7}));
  EXPECT_EQ(all[0], (HelperProcessSnapshot{90, "editor", "/opt/editor/bin/editor", 8192, 0, own, own == 0, false}));
  EXPECT_TRUE(all[1].isSystemProcess);
  // Unreadable owner: uid 0, hence system; no name: protected only by id.
  EXPECT_EQ(all[3], (HelperProcessSnapshot{31, "pid 31", "", 4096, 0, 0, true, false}));
}

TEST_F(ProcessListing, DropsIdleProcessesWithoutMemoryByTheirCpuShare) {
  // A timebase of 1/1 makes one tick a nanosecond, and the cap is four processors.
  ProcessCPUSampler sampler(clock, {1, 1}, 4);
  table.add(10, {platform::TaskInfo{0, 0, 0}, "busy", "/opt/a", own, {}});
  table.add(11, {platform::TaskInfo{0, 0, 0}, "idle", "/opt/b", own, {}});
  table.add(12, {platform::TaskInfo{0, 0, 0}, "still", "/opt/c", own, {}});
  // The first listing has no earlier totals, so the shares are 0 and, with no memory either, all
  // three are dropped. Their totals are stored nevertheless, which the second listing relies on.
  EXPECT_TRUE(list(true, &sampler).empty());

  clock.advance(std::chrono::seconds(1));
  table.processes[10].task->totalUser = 2'000'000;  // 0.2 % of a second
  table.processes[11].task->totalUser = 500'000;    // 0.05 %
  table.processes[12].task->totalUser = 1'000'000;  // 0.1 %: not below
  // A process without memory stays from 0.1 % upwards: 1,000,000 ns of 1,000,000,000 is exactly on
  // the limit and is kept, while 500,000 ns is below it.
  const auto second = list(true, &sampler);
  ASSERT_EQ(pids(second), (std::vector<pid_t>{10, 12}));
  EXPECT_NEAR(second[0].cpuUsagePercent, 0.2, 1e-9);
}

TEST_F(ProcessListing, ReadsAtMostTheFirst16384Ids) {
  // Six ids more than the limit. The ones past 16384 in table order are not read.
  for (pid_t pid = 1; pid <= 16'390; ++pid) table.add(pid, mine("p"));
  const auto all = list(true);
  ASSERT_EQ(all.size(), 16'384u);
  EXPECT_EQ(all.back().pid, 16'384);
}

TEST_F(ProcessListing, RefusedTableGivesNothingAndLeavesTheSamplerAlone) {
  ProcessCPUSampler sampler(clock, {1, 1}, 4);
  table.add(40, mine("job"));
  list(true, &sampler);  // the reference time

  clock.advance(std::chrono::seconds(1));
  auto refused = table;
  // A table without an order stands for a refused request for the id list, which differs from the
  // empty list used further down.
  refused.order.reset();
  EXPECT_TRUE(collectProcessSnapshots(true, &sampler, refused).empty());

  clock.advance(std::chrono::seconds(1));
  table.processes[40].task->totalSystem = 1'000'000'000;
  // One second of CPU over the two seconds since the last finished listing.
  EXPECT_DOUBLE_EQ(list(true, &sampler).at(0).cpuUsagePercent, 50.0);

  // An empty table is a finished listing: it moves the reference time.
  clock.advance(std::chrono::seconds(1));
  table.order = std::vector<pid_t>{};
  list(true, &sampler);
  clock.advance(std::chrono::seconds(1));
  // Id 40 was absent from the empty listing, but its stored total of 1,000,000,000 survives. The
  // growth of 1,000,000,000 ns over the one second since that listing gives 100 %; had the
  // reference time not moved, it would be 50 %.
  table.order = std::vector<pid_t>{40};
  table.processes[40].task->totalSystem = 2'000'000'000;
  EXPECT_DOUBLE_EQ(list(true, &sampler).at(0).cpuUsagePercent, 100.0);
}

TEST_F(ProcessListing, CaptureReadsOneProcessWithoutFilterOrShare) {
  table.add(70, {platform::TaskInfo{0, 5'000'000'000, 0}, "", "/usr/sbin/cron", other, {}});
  // The process has no memory, is foreign and is system, each of which can keep it out of a
  // listing, and it is still captured. Its five seconds of CPU time give a share of 0, as there is
  // nothing to compare with.
  const auto snapshot = captureProcessSnapshot(70, table);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(*snapshot, (HelperProcessSnapshot{70, "pid 70", "/usr/sbin/cron", 0, 0, other, true, false}));
  EXPECT_FALSE(captureProcessSnapshot(71, table));
  // An id that is still in the table but has no task data is treated like one that is gone.
  table.processes[70].task.reset();
  EXPECT_FALSE(captureProcessSnapshot(70, table));
}

TEST(ProcessCPUSampler, SharesSinceTheLastListing) {
  ManualClock clock;
  ProcessCPUSampler sampler(clock, {1, 1}, 4);
  EXPECT_EQ(sampler.cpuPercent(5, 1'000, 0), 0);  // nothing seen before
  sampler.finishSample();
  // User and system time are added: 4,000,001,000 now minus 1,000 stored leaves 4,000,000,000 ns,
  // over 2,000,000,000 ns elapsed.
  clock.advance(std::chrono::seconds(2));
  // Two full cores for two seconds.
  EXPECT_DOUBLE_EQ(sampler.cpuPercent(5, 3'000'001'000, 1'000'000'000), 200.0);
  EXPECT_EQ(sampler.cpuPercent(6, 9'000'000'000, 0), 0);  // new id: no earlier total
  // The id now names a younger process with less CPU time.
  EXPECT_EQ(sampler.cpuPercent(5, 10, 0), 0);
  // Totals wrap modulo 2^64.
  EXPECT_EQ(sampler.cpuPercent(9, ~0ULL, 2), 0);
  sampler.finishSample();
  clock.advance(std::chrono::seconds(1));
  // The largest 64-bit value plus 2 wrapped to a stored total of 1, so the growth is exactly
  // 1,000,000,000 ns in one second.
  EXPECT_DOUBLE_EQ(sampler.cpuPercent(9, 1'000'000'001, 0), 100.0);
}

TEST(ProcessCPUSampler, ListingsTooCloseTogetherGiveNothingButStillStoreTotals) {
  ManualClock clock;
  ProcessCPUSampler sampler(clock, {1, 1}, 4);
  sampler.cpuPercent(5, 0, 0);
  sampler.finishSample();
  clock.advance(std::chrono::duration<double>(0.05));
  EXPECT_EQ(sampler.cpuPercent(5, 500'000'000, 0), 0);
  // There was no finishSample at 0.05 s, so the time still runs from the first one and comes to a
  // full second. The growth is 1,500,000,000 minus 500,000,000 ns, hence 100 %.
  clock.advance(std::chrono::duration<double>(0.95));
  // Measured from the total stored at 0.05 s.
  EXPECT_DOUBLE_EQ(sampler.cpuPercent(5, 1'500'000'000, 0), 100.0);
}

TEST(ProcessCPUSampler, CapsAtEveryProcessorAndConvertsTheTimebase) {
  // Worked through: 8,000,000,000 ns in a second would be 800 % and is cut to 4 x 100. With a
  // count of 0 the limit is 100, so 300 % is cut to that. 24,000,000 ticks x 125 / 3 make
  // 1,000,000,000 ns. A denominator of 0 would divide by zero, so the ticks are taken as they are.
  struct Case {
    platform::Timebase base;
    unsigned processors;
    std::uint64_t ticks;  // over one second
    double share;
  } cases[] = {
      {{1, 1}, 4, 8'000'000'000, 400.0},   // capped at four processors
      {{1, 1}, 0, 3'000'000'000, 100.0},   // no count: one processor
      {{125, 3}, 8, 24'000'000, 100.0},    // 24e6 units of 125/3 ns
      {{125, 0}, 8, 1'000'000'000, 100.0},  // no denominator: nanoseconds
  };
  // A new clock and sampler for each case, because id 1 is used throughout and a stored total
  // would carry over.
  for (const auto& c : cases) {
    ManualClock clock;
    ProcessCPUSampler sampler(clock, c.base, c.processors);
    sampler.cpuPercent(1, 0, 0);
    sampler.finishSample();
    clock.advance(std::chrono::seconds(1));
    EXPECT_DOUBLE_EQ(sampler.cpuPercent(1, c.ticks, 0), c.share) << c.base.numerator << "/" << c.base.denominator;
  }
}

class ProcessTermination : public ::testing::Test {
 protected:
  // By default the snapshot belongs to the current user, is not protected and is not system, so a
  // test changes just the property it is about.
  HelperProcessSnapshot snapshot(pid_t pid, std::string name, bool system = false) {
    return {pid, std::move(name), "/opt/x", 4096, 0, static_cast<std::uint32_t>(::getuid()), system, false};
  }
  // Passes both fakes, so a test can see whether the process table was signalled or the
  // application was asked.
  TerminationResult end(const HelperProcessSnapshot& s, bool force = false) {
    return terminateProcess(s, force, apps, table);
  }
  FakeProcessTable table;
  testing::FakeRunningApplications apps;
};

TEST_F(ProcessTermination, RefusesProtectedForeignAndSystemProcesses) {
  auto isProtected = snapshot(300, "tool");
  isProtected.isProtected = true;
  auto foreign = snapshot(301, "tool");
  foreign.uid += 1;
  apps.add(302, "com.example.agent", platform::ActivationPolicy::accessory);
  apps.add(303, "com.example.finder");
  auto regularButForeign = snapshot(303, "Finder");
  regularButForeign.uid += 1;

  // Force does not override protection.
  EXPECT_EQ(end(isProtected, true), TerminationResult::refused);
  EXPECT_EQ(end(foreign), TerminationResult::refused);
  EXPECT_EQ(end(snapshot(304, "daemon", true)), TerminationResult::refused);  // system, no application
  EXPECT_EQ(end(snapshot(302, "agent", true)), TerminationResult::refused);   // system, not regular
  // Its isProtected flag is false and it is a regular application of the current user, so the
  // refusal comes from the name being checked again at termination. The "DOCK" line shows that
  // this check ignores case.
  EXPECT_EQ(end(snapshot(303, "Finder")), TerminationResult::refused);         // protected name
  EXPECT_EQ(end(snapshot(305, "DOCK")), TerminationResult::refused);
  EXPECT_EQ(end(regularButForeign), TerminationResult::refused);
  // A refusal comes before anything is sent, neither a signal nor a request to an application.
  EXPECT_TRUE(table.signals.empty());
  EXPECT_TRUE(apps.requests.empty());
}

TEST_F(ProcessTermination, SignalsPlainProcessesAndAsksApplications) {
  apps.add(401, "com.example.notes");
  apps.add(402, "com.example.mail");
  // Id 400 is no known application, so it gets a signal: SIGTERM normally, SIGKILL with force. Ids
  // 401 and 402 are asked as applications instead and receive no signal.
  EXPECT_EQ(end(snapshot(400, "tool")), TerminationResult::done);
  EXPECT_EQ(end(snapshot(400, "tool"), true), TerminationResult::done);
  // A regular application may be ended even where it counts as system.
  EXPECT_EQ(end(snapshot(401, "Notes", true)), TerminationResult::done);
  EXPECT_EQ(end(snapshot(402, "Mail"), true), TerminationResult::done);
  EXPECT_EQ(table.signals, (std::vector<std::pair<pid_t, int>>{{400, SIGTERM}, {400, SIGKILL}}));
  EXPECT_EQ(apps.requests, (std::vector<std::string>{"term 401", "kill 402"}));

  // Undelivered signals and declined requests are reported as failed, which is distinct from a
  // refusal, where nothing was tried.
  table.signalsDelivered = false;
  apps.declining = {401};
  EXPECT_EQ(end(snapshot(400, "tool")), TerminationResult::failed);
  EXPECT_EQ(end(snapshot(401, "Notes")), TerminationResult::failed);
}

TEST(ProcessMemoryReader, ReadsFootprintsAndSumsThoseInsideABundle) {
  FakeProcessTable table;
  // A negative id is dropped from the id list, so the listing below starts at 10.
  table.add(-3, {});
  table.add(10, {std::nullopt, "", "/Applications/A.app/Contents/MacOS/A", std::nullopt, 100});
  table.add(11, {std::nullopt, "", "", std::nullopt, 7});
  table.add(12, {std::nullopt, "", "/x", std::nullopt, std::nullopt});  // unreadable: left out
  // A path of 4096 characters is treated as absent, but the footprint itself is still kept.
  table.add(13, {std::nullopt, "", std::string(4096, 'p'), std::nullopt, 5});  // too long a path
  EXPECT_EQ(ProcessMemoryReader::allProcessIDs(table), (std::vector<pid_t>{10, 11, 12, 13}));
  const auto entries = ProcessMemoryReader::readAll(table);
  EXPECT_EQ(entries, (std::map<pid_t, ProcessMemoryReader::Entry>{
                         {10, {"/Applications/A.app/Contents/MacOS/A", 100}}, {11, {std::nullopt, 7}},
                         {13, {std::nullopt, 5}}}));

  // Covers the edges of "inside a bundle": a nested helper application counts, while a folder that
  // merely shares the prefix, the bundle path itself and an entry without a path do not.
  const std::map<pid_t, ProcessMemoryReader::Entry> inside = {
      {1, {"/Applications/A.app/Contents/MacOS/A", 100}},
      {2, {"/Applications/A.app/Contents/Helpers/H.app/Contents/MacOS/H", 20}},
      {3, {"/Applications/A.app2/x", 4}},
      {4, {"/Applications/A.app", 8}},
      {5, {std::nullopt, 16}},
      {6, {"/Applications/A.app/Contents/MacOS/B", 1000}},
  };
  // 100 + 20, with process 6 left out by the last argument. On the next line it is included,
  // giving 100 + 20 + 1000, and the slash at the end of the bundle path makes no difference.
  EXPECT_EQ(ProcessMemoryReader::footprint("/Applications/A.app", inside, {6}), 120);
  EXPECT_EQ(ProcessMemoryReader::footprint("/Applications/A.app/", inside, {}), 1120);
  EXPECT_EQ(ProcessMemoryReader::footprint("/Applications/B.app", inside, {}), 0);
  FakeProcessTable refused;
  EXPECT_TRUE(ProcessMemoryReader::readAll(refused).empty());
}

}  // namespace
}  // namespace corvane::service
