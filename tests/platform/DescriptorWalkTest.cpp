/*
 * Exercises work on folder trees through open descriptors: adding up allocated blocks, removing a
 * tree and walking it. The removal and walk tests open the folder, then pass its descriptor, its
 * path and a status taken beforehand. Links must be treated as entries of their own, and other
 * mounted file systems must stay untouched. The mount tests run in a private mount namespace and
 * are skipped where none can be had.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>

#include "platform/DirectoryStream.h"
#include "platform/TreeRemoval.h"
#include "platform/TreeWalk.h"
#include "support/DeletionFixtures.h"

namespace corvane::platform {
namespace {

using testing::ScratchDir;

// Describes a link itself, not its target, so the status can serve as the identity of the very
// entry to be removed.
EntryStatus statusOf(const std::string& path) { return statEntry(AT_FDCWD, path, FollowLinks::no).status; }

// Gives 0 for anything that cannot be opened as a folder, which is why a missing path and the
// regular file "big" both measure 0 below.
std::int64_t sizeOf(const std::string& folder) {
  auto opened = openFolder(folder);
  return opened.fd ? allocatedSizeBelow(opened.fd.get()) : 0;
}

TEST(AllocatedSize, CountsBlocksOfFilesButNeitherLinksNorFolders) {
  ScratchDir scratch;
  testing::writeFile(scratch / "tree/one", "1");
  testing::writeFile(scratch / "big", std::string(1 << 20, 'b'));
  // Following this link would add the blocks of a 1 MiB file. The next one points at the folder
  // that holds the tree, so following it would lead back into the tree itself.
  ASSERT_EQ(::symlink((scratch / "big").c_str(), (scratch / "tree/link-to-big").c_str()), 0);
  ASSERT_EQ(::symlink(scratch.path().c_str(), (scratch / "tree/link-to-folder").c_str()), 0);
  testing::fs::create_directories(scratch / "tree/empty/deeper/still");

  EXPECT_EQ(sizeOf(scratch / "tree"), testing::allocatedBytes(scratch / "tree/one"));
  EXPECT_GE(sizeOf(scratch / "tree"), 512);  // blocks, not the one byte
  EXPECT_EQ(sizeOf(scratch / "tree/empty"), 0);
  EXPECT_EQ(sizeOf(scratch / "missing"), 0);
  EXPECT_EQ(sizeOf(scratch / "big"), 0);
}

TEST(TreeRemoval, RemovesBottomUpAndLinksThemselves) {
  ScratchDir scratch;
  const std::string target = scratch / "target";
  testing::writeFile(target + "/keep");
  const std::string folder = scratch / "folder";
  testing::writeFile(folder + "/a/b/c/file");
  testing::writeFile(folder + "/top");
  ASSERT_EQ(::symlink(target.c_str(), (folder + "/a/link").c_str()), 0);

  auto opened = openFolder(folder);
  ASSERT_TRUE(opened.fd);
  // The result is the failure, so false means success. Only the contents go: the folder stays,
  // empty, and the linked target keeps its file.
  EXPECT_FALSE(removeContentsBelow(opened.fd.get(), folder, statusOf(folder), {}));
  EXPECT_TRUE(testing::listNames(folder).empty());
  EXPECT_EQ(testing::listNames(target), std::vector<std::string>{"keep"});

  testing::writeFile(folder + "/x/y");
  UniqueFd parent(::open(scratch.path().c_str(), O_PATH | O_DIRECTORY));
  EXPECT_FALSE(removeEntry(parent.get(), "folder", folder, statusOf(folder)));
  EXPECT_FALSE(testing::exists(folder));
}

TEST(TreeRemoval, RefusesAnEntryThatIsNoLongerTheOneExamined) {
  ScratchDir scratch;
  testing::writeFile(scratch / "a");
  testing::writeFile(scratch / "b");
  const EntryStatus examined = statusOf(scratch / "a");
  // The rename puts the file of "b" under the name "a". The path still exists, but it is no longer
  // the examined file, so removal must report it as gone and leave the newcomer alone.
  ASSERT_EQ(::rename((scratch / "b").c_str(), (scratch / "a").c_str()), 0);
  UniqueFd parent(::open(scratch.path().c_str(), O_PATH | O_DIRECTORY));
  const auto failure = removeEntry(parent.get(), "a", scratch / "a", examined);
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->is(error_domain::cocoa, cocoa_code::fileNoSuchFile));
  EXPECT_TRUE(testing::exists(scratch / "a"));
}

TEST(TreeRemoval, DoesNotEnterAnotherMountedFileSystem) {
  ScratchDir scratch;
  const std::string folder = scratch / "folder";
  testing::writeFile(folder + "/plain");
  testing::fs::create_directories(folder + "/mounted");
  // The number tells what happened: 3 is a refused mount, which skips the test, while 4 to 6 each
  // name the check that failed.
  const int result = testing::runInPrivateMountNamespace([&] {
    if (::mount("tmpfs", (folder + "/mounted").c_str(), "tmpfs", 0, "size=1m") != 0) return 3;
    testing::writeFile(folder + "/mounted/inside");
    auto opened = openFolder(folder);
    const auto failure = removeContentsBelow(opened.fd.get(), folder, statusOf(folder), {});
    // The mount point is reported as EXDEV, yet its plain sibling must be gone: one failure does
    // not keep the rest from being removed.
    if (!failure || failure->underlyingErrno != EXDEV) return 4;
    if (!testing::exists(folder + "/mounted/inside")) return 5;
    if (testing::exists(folder + "/plain")) return 6;
    return 0;
  });
  if (result == -1 || result == 3) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(result, 0);
}

TEST(TreeWalk, ReportsMountPointsWithoutEnteringThem) {
  ScratchDir scratch;
  const std::string folder = scratch / "folder";
  testing::fs::create_directories(folder + "/mounted");
  testing::writeFile(folder + "/a/file");
  const int result = testing::runInPrivateMountNamespace([&] {
    if (::mount("tmpfs", (folder + "/mounted").c_str(), "tmpfs", 0, "size=1m") != 0) return 3;
    testing::writeFile(folder + "/mounted/inside");
    auto opened = openFolder(folder);
    std::vector<std::string> seen;
    TreeWalkCallbacks callbacks;
    callbacks.entry = [&](const TreeEntry& entry) {
      seen.push_back(entry.path);
      return WalkStep::proceed;
    };
    callbacks.failure = [&](const std::string&, int) { return WalkStep::stop; };
    if (!walkTree(opened.fd.get(), folder, statusOf(folder), {.stayOnMount = true}, callbacks)) return 4;
    // Folders list their entries in no fixed order, so the paths are sorted before comparing. The
    // mount point itself is expected, but neither the file inside it nor the starting folder.
    std::sort(seen.begin(), seen.end());
    const std::vector<std::string> expected{folder + "/a", folder + "/a/file", folder + "/mounted"};
    return seen == expected ? 0 : 5;
  });
  if (result == -1 || result == 3) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace corvane::platform
