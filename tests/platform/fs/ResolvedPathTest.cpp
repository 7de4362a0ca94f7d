/*
 * Checks how a path is resolved through symbolic links when parts of it are missing, dangling or
 * circular. One scratch tree holds all the links, and a table pairs each path with the text
 * expected back, so a new case needs only a row and perhaps a link.
 */
#include "platform/fs/ResolvedPath.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/DeletionFixtures.h"

namespace corvane::platform {
namespace {

using testing::ScratchDir;

TEST(ResolvedPath, ResolvesExistingLinksAndKeepsTheMissingTail) {
  ScratchDir scratch;
  const std::string real = scratch / "real";
  testing::writeFile(real + "/file");
  ASSERT_EQ(::symlink(real.c_str(), (scratch / "abs").c_str()), 0);
  ASSERT_EQ(::symlink("real", (scratch / "rel").c_str()), 0);
  ASSERT_EQ(::symlink("/usr/share/nowhere-corvane", (scratch / "dangling").c_str()), 0);
  ASSERT_EQ(::symlink("loop", (scratch / "loop").c_str()), 0);
  // This link leads back to its own folder, so "real/up/.." is the scratch folder. Taken as text
  // it would be "real", and the row would end at real/real/file.
  ASSERT_EQ(::symlink((scratch / "real").c_str(), (scratch / "real/up").c_str()), 0);

  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {scratch / "abs/file", real + "/file"},
      {scratch / "rel/file/", real + "/file"},
      {scratch / "abs/missing/deeper", real + "/missing/deeper"},
      {scratch / "dangling", "/usr/share/nowhere-corvane"},
      {scratch / "loop/x", scratch / "loop/x"},
      // ".." after a link goes up from where the link leads.
      {scratch / "real/up/../real/file", real + "/file"},
      {scratch / "abs/../x", scratch / "x"},
      {scratch / "abs/missing/../file", real + "/file"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveSymlinksInPath(c.path), c.expected) << c.path;
}

}  // namespace
}  // namespace corvane::platform
