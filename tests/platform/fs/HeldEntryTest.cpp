// Holding an entry for an act: the folder that holds it, and where that
// folder really is.
#include "platform/fs/HeldEntry.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <tuple>

#include "support/DeletionFixtures.h"

namespace corvane::platform {
namespace {

using testing::ScratchDir;

// Success maps to 0, which is no errno, so a table row that expects an error also fails when the
// call unexpectedly succeeds.
int errnoOf(const HeldEntryResult& held) { return held ? 0 : held.error(); }

TEST(HeldEntry, HoldsTheFolderTheKernelResolvesAndSaysWhereItIs) {
  ScratchDir scratch;
  testing::writeFile(scratch / "real/sub/file");
  // The link leads to real/sub, so "link/.." is real and the entry is real/sub/file. Cancelling
  // "link/.." in the text would give sub/file directly under the scratch folder, which does not
  // exist.
  ASSERT_EQ(::symlink((scratch / "real/sub").c_str(), (scratch / "link").c_str()), 0);
  // ".." after a link goes up from where the link leads, not from the text.
  const auto held = holdEntry(scratch / "link/../sub/file");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->name, "file");
  EXPECT_EQ(held->location, scratch / "real/sub/file");
  // None of these ends in a name that a folder could hold as an entry, so they are refused even
  // though each of them exists.
  for (const std::string& path : {scratch / "real/.", scratch / "real/..", std::string("/")})
    EXPECT_EQ(errnoOf(holdEntry(path)), EINVAL) << path;
}

TEST(HeldEntry, WithoutLinksHoldsOnlyAChainThatHasNone) {
  ScratchDir scratch;
  const std::string base = scratch / "base";
  testing::writeFile(base + "/a/b/file");
  testing::writeFile(base + "/plain");
  // The link's target gets its own "b", so following "linked/b" would work. The ELOOP expected
  // below therefore comes from meeting the link and not from a folder that is absent.
  testing::fs::create_directories(scratch / "elsewhere/b");
  ASSERT_EQ(::symlink((scratch / "elsewhere").c_str(), (base + "/linked").c_str()), 0);
  ASSERT_EQ(::symlink((base + "/a/b").c_str(), (base + "/a/final").c_str()), 0);
  UniqueFd baseFd(::open(base.c_str(), O_PATH | O_DIRECTORY));

  // Leading and doubled slashes are only separators here: the walk still starts at the base
  // descriptor, not at the root, and the reported location is written without them.
  const auto held = holdEntryWithoutLinks(baseFd.get(), "/a//b/file");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->location, base + "/a/b/file");
  const auto missing = holdEntryWithoutLinks(baseFd.get(), "a/b/not-yet");
  ASSERT_TRUE(missing) << "the entry itself need not exist";

  // Each row breaks one rule. A link is refused in the middle of the chain and also as its last
  // part, "." and ".." are refused outright, and a folder that is absent or is a plain file gives
  // the kernel's own errno. The last text has an explicit length of 10 so that its NUL byte
  // survives; cut there it would name the existing a/b/file.
  const std::vector<std::pair<std::string, int>> refused = {
      {"linked/b/file", ELOOP}, {"a/final", ELOOP},       {"a/../a/b/file", EINVAL},
      {"a/./b/file", EINVAL},   {"", EINVAL},             {"gone/b/file", ENOENT},
      {"plain/file", ENOTDIR},  {std::string("a/b/file\0x", 10), EINVAL},
  };
  for (const auto& [relative, error] : refused)
    EXPECT_EQ(errnoOf(holdEntryWithoutLinks(baseFd.get(), relative)), error) << relative;

  // From the root, "." and ".." are walked as the kernel walks them; a ".."
  // after a link meets the link.
  for (const std::string& path : {base + "/a/b/../b/./file", base + "/a/../a/b/file"}) {
    // This overload takes no base descriptor and needs an absolute path. On failure the errno is
    // compared as text, so the message shows which error came back.
    const auto fromRoot = holdEntryWithoutLinks(std::string_view(path));
    EXPECT_EQ(fromRoot ? fromRoot->location : std::to_string(fromRoot.error()), base + "/a/b/file") << path;
  }
  // In the first row, cancelling "linked/.." as text would leave the valid path a/b/file; ELOOP
  // shows that the link is met before the ".." is applied. The others end in "..", are relative,
  // or name the root, which has no folder holding it.
  const std::vector<std::pair<std::string, int>> refusedFromRoot = {
      {base + "/linked/../a/b/file", ELOOP}, {base + "/a/b/..", EINVAL}, {"a/b/file", EINVAL}, {"/", EINVAL}};
  for (const auto& [path, error] : refusedFromRoot)
    EXPECT_EQ(errnoOf(holdEntryWithoutLinks(std::string_view(path))), error) << path;
}

TEST(HeldEntry, RenamesInTheHeldFolderWhateverThePathNamesNow) {
  ScratchDir scratch;
  testing::writeFile(scratch / "agents/job.plist", "new");
  testing::writeFile(scratch / "agents/job.plist.disabled", "old");
  testing::writeFile(scratch / "decoy/job.plist", "decoy");
  ASSERT_EQ(::symlink((scratch / "decoy/job.plist").c_str(), (scratch / "agents/link").c_str()), 0);
  auto held = holdEntry(scratch / "agents/job.plist");
  ASSERT_TRUE(held);
  // The folder moves away and its path leads elsewhere now.
  ASSERT_EQ(::rename((scratch / "agents").c_str(), (scratch / "moved").c_str()), 0);
  // From here on the old path leads to the decoy folder, which also has a job.plist. A rename that
  // went by path would change the decoy; one that goes by the held descriptor changes the folder
  // now called "moved".
  ASSERT_EQ(::symlink((scratch / "decoy").c_str(), (scratch / "agents").c_str()), 0);
  const int folder = held->folder.get();

  // The last argument is the path from before the move, and it leads to the decoy by now. The
  // checks below show that it does not decide where the rename takes place.
  EXPECT_TRUE(renameInFolder(folder, "job.plist", "job.plist.disabled", scratch / "agents/job.plist"));
  EXPECT_EQ(testing::listNames(scratch / "moved"), (std::vector<std::string>{"job.plist.disabled", "link"}));
  EXPECT_EQ(testing::readFile(scratch / "moved/job.plist.disabled"), "new");  // the older copy was replaced
  EXPECT_EQ(testing::listNames(scratch / "decoy"), std::vector<std::string>{"job.plist"});

  // A final link is renamed itself, never what it leads to.
  EXPECT_TRUE(renameInFolder(folder, "link", "link.disabled", scratch / "agents/link"));
  struct stat status {};
  ASSERT_EQ(::lstat((scratch / "moved/link.disabled").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_TRUE(testing::exists(scratch / "decoy/job.plist"));

  // Names with a NUL byte must fail as a whole instead of being cut. The third row has a source
  // that exists, so a target cut to "a" would really move the file.
  const std::vector<std::tuple<std::string, std::string, int>> failing = {
      {"gone", "gone.disabled", cocoa_code::fileNoSuchFile},
      {std::string("job\0.plist", 10), "x", cocoa_code::fileWriteUnknown},
      {"job.plist.disabled", std::string("a\0b", 3), cocoa_code::fileWriteUnknown},
  };
  for (const auto& [from, to, code] : failing) {
    const auto renamed = renameInFolder(folder, from, to, "/the/path");
    ASSERT_FALSE(renamed) << from;
    EXPECT_TRUE(renamed.error().is(error_domain::cocoa, code)) << from << " " << renamed.error().description;
  }
  // The source of the third row still has its full name, so the refusal came before anything was
  // renamed.
  EXPECT_TRUE(testing::exists(scratch / "moved/job.plist.disabled"));
}

}  // namespace
}  // namespace corvane::platform
