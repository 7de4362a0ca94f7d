// What the signature checks read from a bundle on disk: listings of the
// folders that hold nested code, and whether a path is reached indirectly.
#include "platform/apps/BundleContents.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/DeletionFixtures.h"
#include "support/TestUser.h"

namespace corvane::platform {
namespace {

using testing::ScratchDir;
using State = BundleContents::Listing::State;

// A listing has names only in the listed state; each other state must come with an empty list, so
// a caller cannot mistake a failure for an empty folder.
TEST(BundleContents, ListsAFolderOnlyWhereItReallyIs) {
  ScratchDir scratch;
  testing::fs::create_directories(scratch / "App.app/Contents/PlugIns/A.appex");
  testing::writeFile(scratch / "App.app/Contents/PlugIns/.hidden");
  testing::writeFile(scratch / "App.app/Contents/Info.plist");
  ASSERT_EQ(::symlink((scratch / "App.app/Contents/PlugIns").c_str(), (scratch / "App.app/Contents/Linked").c_str()),
            0);
  const BundleContents& contents = systemBundleContents();

  const auto listed = contents.list(scratch / "App.app/Contents/PlugIns");
  EXPECT_EQ(listed.state, State::listed);
  // The names come in directory order, which is not fixed, so a copy is sorted first.
  auto names = listed.names;
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "A.appex"}));

  // The last path has a NUL byte at its end. Cut off there, as a C string would be, it would name
  // the real PlugIns folder and list it, so it must be refused instead.
  const std::vector<std::pair<std::string, State>> cases = {
      {scratch / "App.app/Contents/Missing", State::missing},
      {scratch / "App.app/Contents/Info.plist", State::unreadable},
      {scratch / "App.app/Contents/Linked", State::unreadable},  // a final link is not followed
      {scratch / "App.app/Contents/PlugIns" + std::string("\0", 1), State::unreadable},
  };
  for (const auto& [folder, state] : cases) {
    const auto listing = contents.list(folder);
    EXPECT_EQ(listing.state, state) << folder;
    EXPECT_TRUE(listing.names.empty()) << folder;
  }

  // A path that does not exist yet is not indirect. Passing through a link is, and so is a doubled
  // slash, even though that leads to the same folder.
  EXPECT_FALSE(contents.isIndirect(scratch / "App.app/Contents/PlugIns"));
  EXPECT_FALSE(contents.isIndirect(scratch / "App.app/Contents/NotYet"));
  EXPECT_TRUE(contents.isIndirect(scratch / "App.app/Contents/Linked/A.appex"));
  EXPECT_TRUE(contents.isIndirect(scratch / "App.app//Contents"));
}

TEST(BundleContents, AFolderTheUserCannotListIsUnreadable) {
  CORVANE_SKIP_WITHOUT_TEST_USER();
  ScratchDir scratch;
  const std::string folder = scratch / "App.app/Contents/PlugIns";
  testing::fs::create_directories(folder + "/A.appex");
  // Only the owner may enter the folder now, so the listing has to be made as the other user to
  // fail.
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);  // not the test user's to read
  const int result = testing::runAsUnprivilegedUser([&] {
    const auto listing = systemBundleContents().list(folder);
    return listing.state == State::unreadable && listing.names.empty() ? 0 : 1;
  });
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace corvane::platform
