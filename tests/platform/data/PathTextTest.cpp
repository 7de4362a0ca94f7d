#include "platform/data/PathText.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/DeletionFixtures.h"

namespace corvane::platform {
namespace {

using testing::ScratchDir;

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

// ".." goes where the kernel goes: up from the real folder when the path
// before it exists, through whatever links it took; lexical otherwise. No
// other link is resolved.
TEST(PathText, StandardizingTakesDotDotFromTheRealParent) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  std::filesystem::create_directories(home + "/Desktop/uFinder/sub");
  std::filesystem::create_directories(home + "/Applications");
  ASSERT_EQ(::symlink((home + "/Desktop/uFinder/sub").c_str(), (home + "/Applications/linkToDesktopSub").c_str()), 0);
  ASSERT_EQ(::symlink("../Desktop", (home + "/Applications/relative").c_str()), 0);
  ASSERT_EQ(::symlink("/nowhere-corvane/x", (home + "/Applications/dangling").c_str()), 0);
  testing::writeFile(home + "/Applications/file");
  testing::FakeHomeFolders homes;
  homes.process = home;

  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {home + "/Applications/linkToDesktopSub/../DeskApp.app", home + "/Desktop/uFinder/DeskApp.app"},
      {home + "/Applications/linkToDesktopSub/../../x", home + "/Desktop/x"},
      {home + "/Applications/linkToDesktopSub/./../", home + "/Desktop/uFinder"},
      {home + "/Applications/relative/../Apps", home + "/Apps"},
      {"~/Applications/linkToDesktopSub/..", home + "/Desktop/uFinder"},
      // Links with no ".." after them stay as they are written.
      {home + "/Applications/linkToDesktopSub/DeskApp.app", home + "/Applications/linkToDesktopSub/DeskApp.app"},
      {home + "/Applications/linkToDesktopSub/x/../y", home + "/Applications/linkToDesktopSub/y"},
      // Nothing there: text.
      {home + "/Applications/missing/../x", home + "/Applications/x"},
      {home + "/Applications/dangling/../x", home + "/Applications/x"},
      {home + "/Applications/file/../x", home + "/Applications/x"},
      {"a/link/../b", "a/link/../b"},
  };
  for (const auto& c : cases) EXPECT_EQ(standardizePath(c.path, homes), c.expected) << c.path;
}

TEST(PathText, ResolvesExistingLinksAndKeepsTheMissingTail) {
  ScratchDir scratch;
  const std::string real = scratch / "real";
  testing::writeFile(real + "/file");
  ASSERT_EQ(::symlink(real.c_str(), (scratch / "abs").c_str()), 0);
  ASSERT_EQ(::symlink("real", (scratch / "rel").c_str()), 0);
  ASSERT_EQ(::symlink("/usr/share/nowhere-corvane", (scratch / "dangling").c_str()), 0);
  ASSERT_EQ(::symlink("loop", (scratch / "loop").c_str()), 0);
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
