/*
 * Checks path helpers that work on the text of a path: taking the last component, dropping an
 * extension, joining, splitting into folder and name, and testing for a prefix.
 */
#include "platform/data/PathText.h"

#include <gtest/gtest.h>

namespace corvane::platform {
namespace {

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
  // For "//a//b//" the slashes at the end go first, then the name "b", then the slashes before it,
  // which leaves "//a" with its leading pair untouched.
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
  // The root already ends in a slash, so no second slash is needed after it as there is after
  // "/tmp".
  EXPECT_TRUE(hasPathPrefix("/anything", "/"));
}

}  // namespace
}  // namespace corvane::platform
