// The scan of an application folder: which entries count as installed
// bundles, where it looks, and what it never reaches.
#include "platform/apps/InstalledApplications.h"

#include <gtest/gtest.h>

#include <set>

#include "support/DeletionFixtures.h"

namespace corvane::platform {
namespace {

using testing::ScratchDir;

// Collects each bundle the scan reports and returns true to keep it going. The set makes the order
// of the folder's entries irrelevant; the scan's own outcome is copied out only when asked for.
std::set<std::string> bundlesIn(const std::string& folder, ApplicationFolderScan* scan = nullptr) {
  std::set<std::string> bundles;
  const auto result = scanApplicationFolder(folder, [&](const std::string& bundle) {
    bundles.insert(bundle);
    return true;
  });
  if (scan) *scan = result;
  return bundles;
}

TEST(InstalledApplications, FindsBundlesOneLevelDeepButNeverThroughALink) {
  ScratchDir scratch;
  const std::string root = scratch / "Applications";
  const std::string outside = scratch / "Outside";
  testing::fs::create_directories(root + "/Plain.app");
  testing::fs::create_directories(root + "/Shouting.APP");
  testing::writeFile(root + "/File.app");  // a bundle by its name, whatever it is
  // One plain folder down is still searched, but a second level is not, and neither is the inside
  // of a bundle: TooDeep.app and Nested.app must stay out.
  testing::fs::create_directories(root + "/Suite/Inner.app");
  testing::fs::create_directories(root + "/Suite/Deeper/TooDeep.app");
  testing::fs::create_directories(root + "/Plain.app/Contents/Nested.app");
  testing::fs::create_directories(outside + "/Reached.app");
  // This link has a bundle's name and a bundle as its target, yet it must not count. The next two
  // lead outside from both levels, so Reached.app would turn up if either were followed.
  ASSERT_EQ(::symlink((root + "/Plain.app").c_str(), (root + "/Link.app").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (root + "/LinkedSuite").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (root + "/Suite/Linked").c_str()), 0);

  ApplicationFolderScan scan;
  EXPECT_EQ(bundlesIn(root, &scan), (std::set<std::string>{root + "/File.app", root + "/Plain.app",
                                                           root + "/Shouting.APP", root + "/Suite/Inner.app"}));
  EXPECT_FALSE(scan.folderMissing);
  EXPECT_FALSE(scan.stopped);
}

TEST(InstalledApplications, TellsAMissingFolderFromAnUnreadableOne) {
  ScratchDir scratch;
  testing::writeFile(scratch / "file");
  testing::fs::create_directories(scratch / "Real.app");
  ASSERT_EQ(::symlink(scratch.path().c_str(), (scratch / "link").c_str()), 0);

  // A regular file and a path below a missing folder count as missing too. The path with a NUL
  // byte does not: cut off at that byte it would name the link, which exists, so it yields no
  // bundles without being called missing.
  const std::vector<std::pair<std::string, bool>> cases = {
      {scratch / "missing", true}, {scratch / "file", true}, {scratch / "missing/below", true},
      {std::string(scratch / "link") + std::string("\0", 1), false}};
  for (const auto& [folder, missing] : cases) {
    ApplicationFolderScan scan;
    EXPECT_TRUE(bundlesIn(folder, &scan).empty()) << folder;
    EXPECT_EQ(scan.folderMissing, missing) << folder;
  }
  // The application folder itself may be a link.
  EXPECT_EQ(bundlesIn(scratch / "link"), std::set<std::string>{scratch / "link/Real.app"});
}

TEST(InstalledApplications, StopsWhenTheVisitorHasWhatItLooksFor) {
  ScratchDir scratch;
  for (const char* name : {"A.app", "B.app", "Suite/C.app", "Suite/D.app"})
    testing::fs::create_directories(scratch / name);
  // With wanted at 2, the first visit returns true (1 < 2) and the second false (2 < 2), so the
  // count must end at exactly 2. Two of the four bundles lie in Suite, so some of the stops come
  // inside the subfolder and must end the outer scan as well. At 4 the stop falls on the last
  // bundle and still counts as stopped.
  for (std::size_t wanted = 1; wanted <= 4; ++wanted) {
    std::size_t visited = 0;
    const auto scan = scanApplicationFolder(scratch.path(), [&](const std::string&) { return ++visited < wanted; });
    EXPECT_TRUE(scan.stopped) << wanted;
    EXPECT_EQ(visited, wanted);
  }
}

}  // namespace
}  // namespace corvane::platform
