/*
 * Checks how a path is brought into standard form: a leading "~" becomes the home folder of the
 * process, doubled slashes, "." parts and a trailing slash go, and ".." steps up. Both tests run a
 * table of paths through standardizePath(). The second builds real folders and links first,
 * because there the result of ".." depends on what is on disk.
 */
#include "platform/user/StandardizedPath.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/DeletionFixtures.h"

namespace corvane::platform {
namespace {

using testing::ScratchDir;

TEST(StandardizedPath, StandardizesLikeThePlatform) {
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
  // Nothing lies above the root, so "/../x" gives "/x". A relative path has no known start, so
  // "a/./../b/" keeps its ".." and gives "a/../b".
  for (const auto& c : cases) EXPECT_EQ(standardizePath(c.path, homes), c.expected) << c.path;
}

// ".." goes where the kernel goes: up from the real folder when the path
// before it exists, through whatever links it took; lexical otherwise. No
// other link is resolved.
TEST(StandardizedPath, TakesDotDotFromTheRealParent) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  std::filesystem::create_directories(home + "/Desktop/uFinder/sub");
  std::filesystem::create_directories(home + "/Applications");
  // The link lies in Applications but leads to Desktop/uFinder/sub, so ".." after it means
  // Desktop/uFinder. Cutting the text alone would give Applications.
  ASSERT_EQ(::symlink((home + "/Desktop/uFinder/sub").c_str(), (home + "/Applications/linkToDesktopSub").c_str()), 0);
  ASSERT_EQ(::symlink("../Desktop", (home + "/Applications/relative").c_str()), 0);
  // The target does not exist, so there is no real parent to go to, and ".." just takes the link's
  // name off the text.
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

}  // namespace
}  // namespace corvane::platform
