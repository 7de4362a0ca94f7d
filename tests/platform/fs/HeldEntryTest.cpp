// Holding an entry for an act: the folder that holds it, and where that
// folder really is.
#include "platform/fs/HeldEntry.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include "support/DeletionFixtures.h"

namespace corvane::platform {
namespace {

using testing::ScratchDir;

TEST(HeldEntry, HoldsTheFolderTheKernelResolvesAndSaysWhereItIs) {
  ScratchDir scratch;
  testing::writeFile(scratch / "real/sub/file");
  ASSERT_EQ(::symlink((scratch / "real/sub").c_str(), (scratch / "link").c_str()), 0);
  // ".." after a link goes up from where the link leads, not from the text.
  const auto held = holdEntry(scratch / "link/../sub/file");
  ASSERT_TRUE(held.entry);
  EXPECT_EQ(held.entry->name, "file");
  EXPECT_EQ(held.entry->location, scratch / "real/sub/file");
  for (const std::string& path : {scratch / "real/.", scratch / "real/..", std::string("/")})
    EXPECT_EQ(holdEntry(path).error, EINVAL) << path;
}

TEST(HeldEntry, WithoutLinksHoldsOnlyAChainThatHasNone) {
  ScratchDir scratch;
  const std::string base = scratch / "base";
  testing::writeFile(base + "/a/b/file");
  testing::writeFile(base + "/plain");
  testing::fs::create_directories(scratch / "elsewhere/b");
  ASSERT_EQ(::symlink((scratch / "elsewhere").c_str(), (base + "/linked").c_str()), 0);
  ASSERT_EQ(::symlink((base + "/a/b").c_str(), (base + "/a/final").c_str()), 0);
  UniqueFd baseFd(::open(base.c_str(), O_PATH | O_DIRECTORY));

  const auto held = holdEntryWithoutLinks(baseFd.get(), "/a//b/file");
  ASSERT_TRUE(held.entry);
  EXPECT_EQ(held.entry->location, base + "/a/b/file");
  const auto missing = holdEntryWithoutLinks(baseFd.get(), "a/b/not-yet");
  ASSERT_TRUE(missing.entry) << "the entry itself need not exist";

  const std::vector<std::pair<std::string, int>> refused = {
      {"linked/b/file", ELOOP}, {"a/final", ELOOP},       {"a/../a/b/file", EINVAL},
      {"a/./b/file", EINVAL},   {"", EINVAL},             {"gone/b/file", ENOENT},
      {"plain/file", ENOTDIR},  {std::string("a/b/file\0x", 10), EINVAL},
  };
  for (const auto& [relative, error] : refused)
    EXPECT_EQ(holdEntryWithoutLinks(baseFd.get(), relative).error, error) << relative;

  // From the root, "." and ".." are walked as the kernel walks them; a ".."
  // after a link meets the link.
  for (const std::string& path : {base + "/a/b/../b/./file", base + "/a/../a/b/file"}) {
    const auto fromRoot = holdEntryWithoutLinks(std::string_view(path));
    EXPECT_EQ(fromRoot.entry ? fromRoot.entry->location : std::to_string(fromRoot.error), base + "/a/b/file") << path;
  }
  const std::vector<std::pair<std::string, int>> refusedFromRoot = {
      {base + "/linked/../a/b/file", ELOOP}, {base + "/a/b/..", EINVAL}, {"a/b/file", EINVAL}, {"/", EINVAL}};
  for (const auto& [path, error] : refusedFromRoot)
    EXPECT_EQ(holdEntryWithoutLinks(std::string_view(path)).error, error) << path;
}

}  // namespace
}  // namespace corvane::platform
