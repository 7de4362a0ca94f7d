/*
 * Checks the code that measures, searches, walks and removes folder trees through open
 * descriptors. A test builds a tree in a scratch folder and opens it or its parent; the walk and
 * most removal calls also take a status read beforehand with statusOf(). That status identifies
 * the entry, so a removal can refuse one that was swapped in the meantime under the same name. Two
 * tests mount a tmpfs in a private mount namespace and are skipped where that is not possible. The
 * last test renames folders from inside the walk's own callback.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>

#include <set>

#include "platform/walk/DirectoryStream.h"
#include "platform/walk/FolderSize.h"
#include "platform/walk/TreeRemoval.h"
#include "platform/walk/TreeWalk.h"
#include "support/DeletionFixtures.h"

namespace corvane::platform {
namespace {

using testing::ScratchDir;

// Gives the status of a link itself, not of its target. There is no fallback for a failure, so the
// path must exist.
EntryStatus statusOf(const std::string& path) { return statEntry(AT_FDCWD, path, FollowLinks::no).value(); }

// Turns a failed open into 0, so 0 can mean an empty folder, a missing one or a path that is no
// folder. The test below uses it for these three cases.
std::int64_t sizeOf(const std::string& folder) {
  auto opened = openFolder(folder);
  return opened ? allocatedSizeBelow(opened->get()) : 0;
}

TEST(AllocatedSize, CountsBlocksOfFilesButNeitherLinksNorFolders) {
  ScratchDir scratch;
  testing::writeFile(scratch / "tree/one", "1");
  // This megabyte lies outside the tree and is reached from it just through a link, so counting
  // link targets would make the sum far too large.
  testing::writeFile(scratch / "big", std::string(1 << 20, 'b'));
  ASSERT_EQ(::symlink((scratch / "big").c_str(), (scratch / "tree/link-to-big").c_str()), 0);
  // Leads back to the folder that holds the tree, so a walk that followed it would come round to
  // the tree again.
  ASSERT_EQ(::symlink(scratch.path().c_str(), (scratch / "tree/link-to-folder").c_str()), 0);
  testing::fs::create_directories(scratch / "tree/empty/deeper/still");

  EXPECT_EQ(sizeOf(scratch / "tree"), testing::allocatedBytes(scratch / "tree/one"));
  EXPECT_GE(sizeOf(scratch / "tree"), 512);  // blocks, not the one byte
  // Folders can occupy blocks of their own on disk; the nested empty ones here must still add
  // nothing.
  EXPECT_EQ(sizeOf(scratch / "tree/empty"), 0);
  EXPECT_EQ(sizeOf(scratch / "missing"), 0);
  EXPECT_EQ(sizeOf(scratch / "big"), 0);
}

TEST(FolderNames, FindsASuffixAmongThousandsOfEntriesReadInBatches) {
  ScratchDir scratch;
  testing::fs::create_directories(scratch / "many");
  // Long names: the listing takes several batches from the kernel.
  const std::string padding(40, 'n');
  // A name has 45 to 49 characters, so the names alone come to more than half a megabyte.
  for (int i = 0; i < 12'000; ++i) testing::writeFile(scratch / ("many/" + padding + std::to_string(i) + ".bin"), "");
  testing::fs::create_directories(scratch / "empty");
  testing::writeFile(scratch / "file", "");
  const std::string_view suffixes[] = {".xcodeproj", ".xcworkspace"};
  auto search = [&](const std::string& folder) {
    // Opened without O_DIRECTORY, so that a regular file opens too and the ENOTDIR checked at the
    // end comes from the search, not from open().
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_CLOEXEC));
    return someNameEndsWith(fd.get(), suffixes);
  };

  // The result has two layers: whether the listing worked, and then whether a name matched. The
  // inner value may be read just after the outer one has been checked.
  auto none = search(scratch / "many");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // Whichever batch it comes in.
  testing::fs::create_directories(scratch / "many/App.xcworkspace");
  auto found = search(scratch / "many");
  ASSERT_TRUE(found);
  EXPECT_TRUE(*found);
  // The whole name must end with the suffix; the folder itself is no entry.
  testing::writeFile(scratch / "empty/App.xcodeproj.old", "");
  auto almost = search(scratch / "empty");
  ASSERT_TRUE(almost);
  EXPECT_FALSE(*almost);
  // Not a folder: the error, not an answer.
  auto notFolder = search(scratch / "file");
  ASSERT_FALSE(notFolder);
  EXPECT_EQ(notFolder.error(), ENOTDIR);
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
  ASSERT_TRUE(opened);
  // Empties the folder but keeps the folder itself, which is why its names can still be listed
  // afterwards. removeEntry() further down takes the folder away as well.
  EXPECT_TRUE(removeContentsBelow(opened->get(), folder, statusOf(folder), {}));
  EXPECT_TRUE(testing::listNames(folder).empty());
  EXPECT_EQ(testing::listNames(target), std::vector<std::string>{"keep"});

  testing::writeFile(folder + "/x/y");
  // O_PATH is enough, as the descriptor serves as the base for looking up a name and the parent
  // itself is not read.
  UniqueFd parent(::open(scratch.path().c_str(), O_PATH | O_DIRECTORY));
  EXPECT_TRUE(removeEntry(parent.get(), "folder", folder, statusOf(folder)));
  EXPECT_FALSE(testing::exists(folder));
}

TEST(TreeRemoval, RefusesAnEntryThatIsNoLongerTheOneExamined) {
  ScratchDir scratch;
  testing::writeFile(scratch / "a");
  testing::writeFile(scratch / "b");
  // Must be taken before the rename, which puts another file under the name "a". The name then
  // still exists, but this status belongs to the file that was replaced.
  const EntryStatus examined = statusOf(scratch / "a");
  ASSERT_EQ(::rename((scratch / "b").c_str(), (scratch / "a").c_str()), 0);
  UniqueFd parent(::open(scratch.path().c_str(), O_PATH | O_DIRECTORY));
  const auto removed = removeEntry(parent.get(), "a", scratch / "a", examined);
  ASSERT_FALSE(removed);
  // The examined file is gone, so the answer is "no such file" although the name is in use; the
  // newcomer has to stay.
  EXPECT_TRUE(removed.error().is(error_domain::cocoa, cocoa_code::fileNoSuchFile));
  EXPECT_TRUE(testing::exists(scratch / "a"));
}

TEST(TreeRemoval, RemovesAnEmptiedFolderOnlyWhenItIsStillTheOneExamined) {
  ScratchDir scratch;
  for (const char* name : {"parent/empty", "parent/full", "parent/swapped", "other"})
    testing::fs::create_directories(scratch / name);
  testing::writeFile(scratch / "parent/full/file");
  const EntryStatus examined = statusOf(scratch / "parent/swapped");
  // rename() may put a folder in place of an empty one, so "swapped" keeps its name but is now the
  // former "other", and examined no longer fits it.
  ASSERT_EQ(::rename((scratch / "other").c_str(), (scratch / "parent/swapped").c_str()), 0);
  UniqueFd parent(::open((scratch / "parent").c_str(), O_PATH | O_DIRECTORY));
  // The folder's path leads elsewhere now; the act stays in the held folder.
  ASSERT_EQ(::rename((scratch / "parent").c_str(), (scratch / "held").c_str()), 0);
  // A decoy at the old path. Removal that went by path and not by the held descriptor would delete
  // this one, and the last check would fail.
  testing::fs::create_directories(scratch / "parent/empty");

  struct Case {
    std::string name;
    EntryStatus expected;
    std::optional<std::int64_t> code;  // none: removed
  };
  // Nothing named "gone" exists, so its row borrows a status just to have one to pass.
  const std::vector<Case> cases = {
      {"empty", statusOf(scratch / "held/empty"), std::nullopt},
      {"full", statusOf(scratch / "held/full"), cocoa_code::fileWriteUnknown},
      {"swapped", examined, cocoa_code::fileNoSuchFile},
      {"gone", examined, cocoa_code::fileNoSuchFile},
  };
  for (const auto& entry : cases) {
    // Out of date on purpose: the descriptor still refers to the folder now called "held", while
    // this path starts at the new "parent".
    const std::string path = scratch / ("parent/" + entry.name);
    const auto removed = removeEmptiedFolder(parent.get(), entry.name, path, entry.expected);
    // Folds both outcomes into one optional, so that a success compares as nullopt and a failure
    // as its code.
    EXPECT_EQ(removed ? std::nullopt : std::optional(removed.error().code), entry.code) << entry.name;
  }
  EXPECT_EQ(testing::listNames(scratch / "held"), (std::vector<std::string>{"full", "swapped"}));
  EXPECT_TRUE(testing::exists(scratch / "parent/empty"));
}

TEST(TreeRemoval, UnlinksOneEntryButNeverAFolderNorWhatALinkLeadsTo) {
  ScratchDir scratch;
  testing::writeFile(scratch / "held/file");
  testing::writeFile(scratch / "target");
  testing::fs::create_directories(scratch / "held/folder");
  ASSERT_EQ(::symlink((scratch / "target").c_str(), (scratch / "held/link").c_str()), 0);
  UniqueFd held(::open((scratch / "held").c_str(), O_PATH | O_DIRECTORY));

  // The last name has a NUL inside. Cut off there it would read as "file", which the first row has
  // already unlinked, and the error would be ENOENT instead of EINVAL.
  const std::vector<std::pair<std::string, int>> cases = {
      {"file", 0}, {"link", 0}, {"folder", EISDIR}, {"gone", ENOENT}, {std::string("file\0x", 6), EINVAL}};
  for (const auto& [name, error] : cases) {
    const auto unlinked = unlinkEntry(held.get(), name);
    EXPECT_EQ(unlinked ? 0 : unlinked.error().underlyingErrno, error) << name;
  }
  EXPECT_EQ(testing::listNames(scratch / "held"), std::vector<std::string>{"folder"});
  EXPECT_TRUE(testing::exists(scratch / "target"));
}

TEST(TreeRemoval, DoesNotEnterAnotherMountedFileSystem) {
  ScratchDir scratch;
  const std::string folder = scratch / "folder";
  testing::writeFile(folder + "/plain");
  testing::fs::create_directories(folder + "/mounted");
  // The lambda answers in numbers: 3 when the mount was refused, 4 to 6 for the check that failed,
  // 0 when everything held.
  const int result = testing::runInPrivateMountNamespace([&] {
    if (::mount("tmpfs", (folder + "/mounted").c_str(), "tmpfs", 0, "size=1m") != 0) return 3;
    testing::writeFile(folder + "/mounted/inside");
    auto opened = openFolder(folder);
    const auto removed = removeContentsBelow(opened->get(), folder, statusOf(folder), {});
    // A reported success would be as wrong as another error, since the folder cannot be emptied
    // while the mount is in it.
    if (removed || removed.error().underlyingErrno != EXDEV) return 4;
    if (!testing::exists(folder + "/mounted/inside")) return 5;
    // The mount must not stop the work beside it: "plain" has to go whichever of the two entries
    // is listed first.
    if (testing::exists(folder + "/plain")) return 6;
    return 0;
  });
  // Mounting needs rights that the test run may not have, so these two results skip the test and
  // do not fail it.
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
    if (!walkTree(opened->get(), folder, statusOf(folder), {.stayOnMount = true}, callbacks)) return 4;
    // A folder lists its entries in no fixed order, so the paths are sorted before they are
    // compared.
    std::sort(seen.begin(), seen.end());
    // The starting folder is not reported as an entry of its own. "mounted" appears, but
    // "mounted/inside" must not.
    const std::vector<std::string> expected{folder + "/a", folder + "/a/file", folder + "/mounted"};
    return seen == expected ? 0 : 5;
  });
  if (result == -1 || result == 3) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace corvane::platform

namespace corvane::platform {
namespace {

// "d0/d1/.../d<levels-1>", each level holding `files` files.
std::string makeChain(const std::string& root, int levels, int files) {
  // Returns the path of the deepest folder. The folders come into being through the files written
  // into them, so files must be at least 1. With 30 levels of 12 files the chain holds 360 files.
  std::string folder = root;
  for (int level = 0; level < levels; ++level) {
    folder += "/d" + std::to_string(level);
    for (int i = 0; i < files; ++i) testing::writeFile(folder + "/f" + std::to_string(i));
  }
  return folder;
}

// Deep folders give up their descriptors while their sub-folders are
// walked. On the way back a folder is found again through ".." when that is
// still it, else by name from a folder still held; when it cannot be found,
// the walk says so and goes on above it.
TEST(TreeWalk, FindsDeepFoldersAgainOnTheWayBackOrSaysItLostThem) {
  ScratchDir scratch;
  const std::string root = scratch / "root";
  makeChain(root, 30, 12);
  testing::fs::create_directories(scratch / "elsewhere");
  const std::string d8 = root + "/d0/d1/d2/d3/d4/d5/d6/d7/d8";
  const std::string d15 = d8 + "/d9/d10/d11/d12/d13/d14/d15";

  for (const bool renameAbove : {false, true}) {
    SCOPED_TRACE(renameAbove ? "a folder above renamed as well" : "a folder moved out of its parent");
    // The round before has moved d16 away and may have renamed d9, so the chain is built anew. The
    // old d16 must leave "elsewhere" too, because a folder cannot be renamed onto one that is not
    // empty.
    testing::fs::remove_all(root);
    testing::fs::remove_all(scratch / "elsewhere/d16");
    makeChain(root, 30, 12);
    std::set<std::string> seen;
    std::vector<std::pair<std::string, int>> failures;
    TreeWalkCallbacks callbacks;
    callbacks.entry = [&](const TreeEntry& entry) {
      seen.insert(entry.path);
      // Deep inside, d16 leaves d15: its ".." is no longer d15.
      if (entry.path == d15 + "/d16/d17/d18") {
        // Runs while the walk is below d16, so going up from there by ".." now leads to
        // "elsewhere". d15 itself has not moved and can still be reached by name from above.
        testing::fs::rename(d15 + "/d16", scratch / "elsewhere/d16");
        // Breaks the way by name too: going down from d8 towards d15 already fails at d9.
        if (renameAbove) testing::fs::rename(d8 + "/d9", d8 + "/d9-renamed");
      }
      return WalkStep::proceed;
    };
    callbacks.failure = [&](const std::string& path, int error) {
      failures.emplace_back(path, error);
      // Goes on after a failure, so that the test can see whether the folders above the lost one
      // are still finished.
      return WalkStep::proceed;
    };
    auto opened = openFolder(root);
    ASSERT_TRUE(walkTree(opened->get(), root, statusOf(root), {}, callbacks));

    if (!renameAbove) {
      // d15 was found again by name: its files all came, and every level above it.
      EXPECT_TRUE(failures.empty());
      // Files of d15 not yet reported when the walk went down into d16 can turn up just if d15 is
      // found again.
      for (int i = 0; i < 12; ++i) EXPECT_TRUE(seen.contains(d15 + "/f" + std::to_string(i))) << i;
    } else {
      // d9 can no longer be found by its name: the walk says so and goes on
      // with what is left of d8.
      ASSERT_EQ(failures.size(), 1u);
      // One failure at d9 stands for the whole lost stretch; d10 to d15 below it are not reported
      // one by one.
      EXPECT_EQ(failures[0], std::make_pair(d8 + "/d9", ESTALE));
      for (int i = 0; i < 12; ++i) EXPECT_TRUE(seen.contains(d8 + "/f" + std::to_string(i))) << i;
    }
  }
}

}  // namespace
}  // namespace corvane::platform
