#include "platform/walk/FolderSize.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/fs/UniqueFd.h"
#include "support/DeletionFixtures.h"
#include "support/SequentialSize.h"

namespace corvane::platform {
namespace {

using testing::ScratchDir;

// The measure of the plain walk by path, which the walk on the pool must
// give whatever way it splits the work.
FolderSize plainWalk(const std::string& folder, std::size_t listingDepthLimit = kNoListingDepthLimit) {
  const auto size = testing::sequentialSizeBelow(folder, listingDepthLimit);
  return {size.bytes, size.complete};
}

FolderSize measured(const std::string& folder, std::size_t listingDepthLimit = kNoListingDepthLimit) {
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd ? measureFolder(fd.get(), listingDepthLimit) : FolderSize{-1, false};
}

// Five levels of four folders (over 300 in all, so the pool joins in), with
// files of several sizes, links, pipes, hard links and empty folders.
void buildWideTree(const std::string& folder, int levels) {
  testing::fs::create_directories(folder);
  testing::writeFile(folder + "/small", "x");
  testing::writeFile(folder + "/large", std::string(70000 + levels * 1000, 'l'));
  testing::writeFile(folder + "/empty-file", "");
  ::symlink("large", (folder + "/link").c_str());
  ::link((folder + "/large").c_str(), (folder + "/hard").c_str());
  ::mkfifo((folder + "/pipe").c_str(), 0600);
  testing::fs::create_directories(folder + "/empty");
  if (levels == 0) return;
  for (int i = 0; i < 4; ++i) buildWideTree(folder + "/d" + std::to_string(i), levels - 1);
}

TEST(FolderSize, MeasuresWhatAPlainWalkFindsAtEveryDepthLimit) {
  ScratchDir scratch;
  const std::string root = scratch / "tree";
  buildWideTree(root, 4);
  const FolderSize whole = plainWalk(root);
  ASSERT_TRUE(whole.complete);
  // The split of the work differs from run to run; the answer may not.
  for (int run = 0; run < 10; ++run) EXPECT_EQ(measured(root), whole) << "run " << run;
  for (std::size_t limit : {0, 1, 2, 3, 4, 5}) {
    const FolderSize cut = plainWalk(root, limit);
    EXPECT_EQ(cut.complete, limit >= 5) << limit;
    EXPECT_EQ(measured(root, limit), cut) << limit;
  }
}

TEST(FolderSize, AnEmptyFolderIsCompleteAndABadDescriptorIsNot) {
  ScratchDir scratch;
  testing::fs::create_directories(scratch / "empty");
  EXPECT_EQ(measured(scratch / "empty"), (FolderSize{0, true}));
  EXPECT_EQ(measureFolder(-1), (FolderSize{0, false}));
}

// Deeper than the levels a walk keeps open, with side folders at every level
// so the walk climbs back through each, and measured with few descriptors to
// spare: a descriptor held per level would run out.
TEST(FolderSize, DeepTreesAreWalkedWholeWithFewDescriptors) {
  ScratchDir scratch;
  const std::string root = scratch / "deep";
  std::string level = root;
  for (int depth = 0; depth < 300; ++depth) {
    testing::writeFile(level + "/side-" + std::to_string(depth) + "/file", std::string(depth % 7 * 1000, 's'));
    testing::writeFile(level + "/file", "f");
    level += "/next";
  }
  testing::fs::create_directories(level);
  const FolderSize whole = plainWalk(root);
  ASSERT_TRUE(whole.complete);

  const pid_t child = ::fork();
  if (child == 0) {
    int open = 0;
    for ([[maybe_unused]] const auto& entry : testing::fs::directory_iterator("/proc/self/fd")) ++open;
    // Every pool thread may hold a few levels; three hundred are not there.
    const rlimit limit{static_cast<rlim_t>(open + 128), static_cast<rlim_t>(open + 128)};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(9);
    ::_exit(measured(root) == whole ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace corvane::platform
