/*
 * Checks the process table against captured /proc texts in a scratch folder, and then against a
 * real child process. The fixture's table reads from that folder, so each test first writes the
 * files of a process and then asks for its figures by pid. Most cases are about telling a real
 * zero or empty value from one that cannot be read.
 */
#include "platform/process/ProcessTable.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/DeletionFixtures.h"
#include "support/TestFiles.h"

namespace corvane::platform {
namespace {

using testing::writeFile;

// Captured /proc files, written under a folder that stands for /proc.
class ProcFixture : public ::testing::Test {
 protected:
  // The exe link may dangle, since its target is only read as text. Leaving it out gives a process
  // without an executable. Each pid can get an exe once per test, as symlink fails on an existing
  // name.
  void process(pid_t pid, const std::string& stat, const std::string& status, const std::string& comm,
               const std::string& exe = {}) {
    const std::string folder = dir / std::to_string(pid);
    writeFile(folder + "/stat", stat);
    writeFile(folder + "/status", status);
    writeFile(folder + "/comm", comm);
    if (!exe.empty()) {
      ASSERT_EQ(::symlink(exe.c_str(), (folder + "/exe").c_str()), 0);
    }
  }
  // User time, system time and resident pages are the 14th, 15th and 24th fields, counting the
  // bracketed name as one. The leading pid is 4242 for every process, so it need not match the
  // folder.
  static std::string stat(const std::string& name, int utime, int stime, int rss) {
    return "4242 (" + name + ") S 1 4242 4242 0 -1 4194304 1200 0 0 0 " + std::to_string(utime) + " " +
           std::to_string(stime) + " 0 0 20 0 3 0 98765 123456789 " + std::to_string(rss) +
           " 18446744073709551615 1 1 0 0 0 0 0 4096 0 0 0 0 17 2 0 0 0 0 0\n";
  }

  // Must stay above the table, which is built from its path.
  testing::ScratchDir dir;
  ProcProcessTable table{dir.path()};
};

TEST_F(ProcFixture, ReadsTaskFiguresNamesOwnersAndFootprints) {
  // Nanoseconds per clock tick. At 100 ticks a second this is 10,000,000, so the 150 user ticks
  // below come to 1.5 seconds.
  const long tick = 1'000'000'000L / ::sysconf(_SC_CLK_TCK);
  const long page = ::sysconf(_SC_PAGESIZE);
  // The name holds spaces and closing brackets, so the fields can only be found by counting from
  // the last ")" in the line.
  process(4242, stat("Web Content (x) )", 150, 25, 300),
          "Name:\tWeb Content (x\nUmask:\t0022\nUid:\t1000\t1001\t1000\t1000\nRssAnon:\t  2048 kB\n"
          "RssFile:\t 999 kB\nVmSwap:\t     512 kB\n",
          "Web Content (x\n", "/opt/web/bin/web");
  const auto task = table.taskInfo(4242);
  ASSERT_TRUE(task);
  EXPECT_EQ(task->residentBytes, 300u * page);
  EXPECT_EQ(task->totalUser, 150u * tick);
  EXPECT_EQ(task->totalSystem, 25u * tick);
  EXPECT_EQ(table.name(4242), "Web Content (x");
  EXPECT_EQ(table.path(4242, 1024), "/opt/web/bin/web");
  EXPECT_EQ(table.effectiveUid(4242), 1001u);  // the effective id, not the real one
  // Anonymous and swapped memory count, file-backed memory does not: 2048 + 512 kB make 2,621,440
  // bytes, and the 999 kB of RssFile are left out.
  EXPECT_EQ(table.physicalFootprint(4242), (2048 + 512) * 1024);

  // A kernel thread: no executable, no user memory.
  process(2, stat("kthreadd", 0, 3, 0), "Name:\tkthreadd\nUid:\t0\t0\t0\t0\n", "kthreadd\n");
  EXPECT_EQ(table.taskInfo(2)->residentBytes, 0u);
  EXPECT_EQ(table.path(2, 1024), "");
  EXPECT_EQ(table.effectiveUid(2), 0u);
  // A status without memory lines means 0 bytes, whereas the missing process below gives no value
  // at all.
  EXPECT_EQ(table.physicalFootprint(2), 0);

  // A process that is gone.
  EXPECT_FALSE(table.taskInfo(9));
  EXPECT_EQ(table.name(9), "");
  EXPECT_FALSE(table.effectiveUid(9));
  EXPECT_FALSE(table.physicalFootprint(9));

  // Broken files count as unreadable.
  process(5, "5 (x) S 1 2", "Name:\tx\nUid:\tx\n", "x\n");
  EXPECT_FALSE(table.taskInfo(5));
  EXPECT_FALSE(table.effectiveUid(5));
  // So do memory figures whose bytes no 64-bit count can hold, alone or added up.
  process(6, stat("x", 0, 0, 0), "Name:\tx\nRssAnon:\t88888888888888888 kB\n", "x\n");
  EXPECT_FALSE(table.physicalFootprint(6));
  // 9007199254740991 is 2^53 - 1, and times 1024 that is 2^63 - 1024, which just fits a signed
  // 64-bit count. Two of them do not, so the sum needs a check of its own; process 8 shows that
  // one alone is accepted.
  process(7, stat("x", 0, 0, 0), "Name:\tx\nRssAnon:\t9007199254740991 kB\nVmSwap:\t9007199254740991 kB\n", "x\n");
  EXPECT_FALSE(table.physicalFootprint(7));
  process(8, stat("x", 0, 0, 0), "Name:\tx\nRssAnon:\t9007199254740991 kB\n", "x\n");
  EXPECT_EQ(table.physicalFootprint(8), std::int64_t{9007199254740991} * 1024);
}

// The kernel keeps 15 bytes of a name. A name of that length is completed from the executable's
// file name if that begins with it and is longer, but only up to 16 bytes: "NotificationCenter"
// gives "NotificationCent". "short" has 5 bytes, was never cut, and stays as it is.
TEST_F(ProcFixture, NamesCutByTheKernelAreCompletedFromTheExecutable) {
  struct Case {
    std::string comm;
    std::string exe;
    std::string name;
  } cases[] = {
      {"NotificationCen", "/S/NotificationCenter.app/Contents/MacOS/NotificationCenter", "NotificationCent"},
      {"NotificationCen", "/opt/NotificationCe", "NotificationCen"},    // not longer: kept
      {"NotificationCen", "/opt/OtherProgramName", "NotificationCen"},  // renamed: kept
      {"short", "/opt/shortcut-manager", "short"},
      {"NotificationCen", "", "NotificationCen"},
      {"caf\xc3\xa9-\xff", "", "caf\xc3\xa9-\xef\xbf\xbd"},  // invalid UTF-8 repaired
  };
  pid_t pid = 100;
  for (const auto& c : cases) {
    process(++pid, stat("x", 0, 0, 1), "Uid:\t0\t0\t0\t0\n", c.comm + "\n", c.exe);
    EXPECT_EQ(table.name(pid), c.name) << c.comm << " " << c.exe;
  }
}

TEST_F(ProcFixture, PathsThatDoNotFitTheBufferAreUnavailable) {
  // The size includes the closing NUL: 1023 bytes fit a buffer of 1024 but not one of 1023, where
  // the answer is empty and not a shortened path.
  const std::string exe = "/opt/" + std::string(1018, 'a');  // 1023 bytes
  process(7, stat("x", 0, 0, 1), "", "x\n", exe);
  EXPECT_EQ(table.path(7, 1024), exe);
  EXPECT_EQ(table.path(7, 1023), "");
  EXPECT_EQ(table.path(7, 4096), exe);
}

TEST_F(ProcFixture, ListsNumericEntriesOnly) {
  // "007x" starts with digits but is no number as a whole, so it must not be listed as 7.
  for (const char* name : {"12", "self", "3", "sys", "007x"}) testing::fs::create_directories(dir / name);
  auto pids = table.processIdentifiers();
  ASSERT_TRUE(pids);
  // A folder is read in no fixed order.
  std::sort(pids->begin(), pids->end());
  EXPECT_EQ(*pids, (std::vector<pid_t>{3, 12}));
  // A folder that cannot be read is a failure, not an empty list of processes.
  EXPECT_FALSE(ProcProcessTable(dir / "missing").processIdentifiers());
}

TEST(ProcProcessTable, ReadsAndSignalsARealChild) {
  testing::ScratchDir scratch;
  const std::string executable = scratch / "bin/table-probe";
  testing::fs::create_directories(scratch / "bin");
  // The copy gives the child a path and a name that the test knows; "table-probe" has 11 bytes, so
  // the kernel does not cut it.
  testing::fs::copy_file(CORVANE_TEST_APP_BINARY, executable);
  testing::FakeApp child(executable);

  auto& table = systemProcessTable();
  const auto pids = table.processIdentifiers();
  ASSERT_TRUE(pids);
  EXPECT_NE(std::find(pids->begin(), pids->end(), child.pid()), pids->end());
  const auto task = table.taskInfo(child.pid());
  ASSERT_TRUE(task);
  EXPECT_GT(task->residentBytes, 0u);
  EXPECT_EQ(table.name(child.pid()), "table-probe");
  EXPECT_EQ(table.path(child.pid(), 1024), executable);
  EXPECT_EQ(table.effectiveUid(child.pid()), ::geteuid());
  EXPECT_GT(table.physicalFootprint(child.pid()).value_or(0), 0);

  ASSERT_TRUE(table.sendSignal(child.pid(), SIGTERM));
  EXPECT_TRUE(child.endsWithin(std::chrono::seconds(10)));
  // Once the child has ended, reading it and signalling it both fail.
  EXPECT_FALSE(table.taskInfo(child.pid()));
  EXPECT_FALSE(table.sendSignal(child.pid(), SIGKILL));
}

}  // namespace
}  // namespace corvane::platform
