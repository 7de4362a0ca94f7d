#include "platform/data/PathText.h"

#include <gtest/gtest.h>

#include "support/DeletionFixtures.h"

namespace corvane::platform {
namespace {

TEST(PathText, StandardizesLikeThePlatform) {
  testing::FakeHomeFolders homes;
  homes.process = "/home/ann";
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"~", "/home/ann"},
      {"~/Documents/", "/home/ann/Documents"},
      {"/a//b/./c/", "/a/b/c"},
      {"/a/b/../c", "/a/c"},
      {"/..", "/"},
      {"/../x", "/x"},
      {"/", "/"},
      {"///", "/"},
      {"a/./../b/", "a/../b"},
      {"", ""},
      {"/private/var/x", "/private/var/x"},  // no "/private" rule on Linux
  };
  for (const auto& c : cases) EXPECT_EQ(standardizePath(c.path, homes), c.expected) << c.path;
}

TEST(PathText, SplitsComponentsForActingOnTheEntryItself) {
  EXPECT_EQ(lastPathComponent("/a/b.app/"), "b.app");
  EXPECT_EQ(lastPathComponent("/"), "/");
  EXPECT_EQ(deletingPathExtension("Foo.app"), "Foo");
  EXPECT_EQ(deletingPathExtension("a.tar.gz"), "a.tar");
  EXPECT_EQ(deletingPathExtension(".hidden"), ".hidden");
  EXPECT_EQ(deletingPathExtension("/opt/x.d/helper"), "/opt/x.d/helper");
  EXPECT_EQ(appendingPathComponent("/a/", "b"), "/a/b");
  EXPECT_EQ(appendingPathComponent("/", "b"), "/b");
  const struct {
    const char* path;
    const char* folder;
    const char* name;
  } cases[] = {{"/a/b", "/a", "b"}, {"/a/link/", "/a", "link"}, {"/b", "/", "b"},
               {"//a//b//", "//a", "b"}, {"/", "/", ""}, {"rel", ".", "rel"}};
  for (const auto& c : cases) {
    const auto split = splitParent(c.path);
    EXPECT_EQ(split.folder, c.folder) << c.path;
    EXPECT_EQ(split.name, c.name) << c.path;
  }
}

TEST(PathText, PrefixMeansEqualOrFollowedBySlash) {
  EXPECT_TRUE(hasPathPrefix("/tmp", "/tmp"));
  EXPECT_TRUE(hasPathPrefix("/tmp/x", "/tmp"));
  EXPECT_FALSE(hasPathPrefix("/tmpfoo", "/tmp"));
  EXPECT_FALSE(hasPathPrefix("/tm", "/tmp"));
  EXPECT_TRUE(hasPathPrefix("/anything", "/"));
}

}  // namespace
}  // namespace corvane::platform
