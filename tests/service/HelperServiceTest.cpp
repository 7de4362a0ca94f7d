/*
 * Checks that concurrent callers get the same service object, that the home path follows a fixed
 * preference, and that folder sizes are counted from disk blocks. The size tests build small trees
 * under the fixture's home and use zero as the answer for whatever cannot or should not be
 * measured.
 */
#include "service/HelperService.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "service/DeletionServiceFixture.h"
#include "service/DirectorySize.h"
#include "service/RealHomeDirectory.h"

namespace corvane::service {
namespace {

TEST(HelperServiceShared, IsOneInstanceForEveryThread) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so no reallocation happens and each thread writes its own
  // element without a lock.
  std::vector<HelperService*> seen(16);
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &HelperService::shared(); });
  for (auto& thread : threads) thread.join();
  // A set drops equal pointers, so size 1 means all sixteen threads saw the same address.
  EXPECT_EQ(std::set<HelperService*>(seen.begin(), seen.end()).size(), 1u);
}

TEST(RealHomeDirectory, TakesTheUserDatabaseElseUsersAndTheLoginName) {
  testing::FakeHomeFolders homes;
  homes.process = "/from/HOME";
  homes.databaseHome = "/home/ann/";
  EXPECT_EQ(realHomeDirectory(homes), "/home/ann/");  // unchanged
  // With no database entry the result still ignores homes.process; it is built from the login
  // name.
  homes.databaseHome.reset();
  EXPECT_EQ(realHomeDirectory(homes), "/Users/ann");
}

using DirectorySize = DeletionServiceTest;

TEST_F(DirectorySize, CountsAllocatedBlocksBelowTheFolder) {
  testing::writeFile(home + "/tree/one", "1");
  // A 1 MiB file outside the links folder, so following the link to it would give a clearly
  // nonzero size.
  testing::writeFile(home + "/big", std::string(1 << 20, 'b'));
  testing::fs::create_directories(home + "/links");
  ASSERT_EQ(::symlink((home + "/big").c_str(), (home + "/links/big").c_str()), 0);
  ASSERT_EQ(::symlink(home.c_str(), (home + "/links/home").c_str()), 0);
  testing::fs::create_directories(home + "/nested/a/b/c");

  EXPECT_EQ(directorySize(home + "/tree"), testing::allocatedBytes(home + "/tree/one"));
  // The file holds one byte, so a result above 1 shows that blocks are counted and not the file
  // length.
  EXPECT_GT(directorySize(home + "/tree"), 1);
  EXPECT_EQ(directorySize(home + "/links"), 0);
  EXPECT_EQ(directorySize(home + "/nested"), 0);
  EXPECT_EQ(directorySize(home + "/missing"), 0);
  // A path that is itself a file gives 0, although the file holds 1 MiB.
  EXPECT_EQ(directorySize(home + "/big"), 0);
}

TEST_F(DirectorySize, MeasuresAnUnreadableFolderAsZero) {
  CORVANE_SKIP_UNLESS_TEST_USER();
  testing::writeFile(home + "/closed/file", std::string(10000, 'c'));
  ::chmod((home + "/closed").c_str(), 0700);
  // The child exits with 0 when the measured size is 0, so the expected exit code is 0 too.
  EXPECT_EQ(testing::runAsUnprivilegedUser([&] { return directorySize(home + "/closed") == 0 ? 0 : 1; }), 0);
}

}  // namespace
}  // namespace corvane::service
