// The developer-cache guard on a real home folder: only the known editor
// cache folders, written exactly, reached without links, with their editor
// not running.
#include "safety/DeveloperCacheRules.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/DeletionFixtures.h"

namespace corvane::safety {
namespace {

using testing::ScratchDir;

// Each test starts with all known cache folders present as real folders in a scratch home and with
// no editor running. A refusal therefore comes from what the test itself changes or asks for.
class DeveloperCacheRulesTest : public ::testing::Test {
 protected:
  DeveloperCacheRulesTest() {
    // The members declared below are already set when this body runs. Each is built from the one
    // before it, scratch then home then support, so their order must stay.
    for (const auto& folder : editorCacheFolders(home)) testing::fs::create_directories(folder);
  }
  bool allowed(const std::vector<std::string>& paths, const std::string& homeText) const {
    // The list of running programs is read when the guard calls back, so a test can change it
    // between two requests.
    return validateDeveloperCachePaths(paths, homeText, [this] { return running; });
  }
  bool allowed(const std::vector<std::string>& paths) const { return allowed(paths, home); }

  ScratchDir scratch;
  std::string home = scratch / "home";
  std::string support = home + "/Library/Application Support";
  std::vector<std::string> running;
};

TEST_F(DeveloperCacheRulesTest, EachKnownFolderBelongsToItsEditor) {
  const auto folders = editorCacheFolders(home);
  ASSERT_EQ(folders.size(), 13u);
  EXPECT_EQ(folders[0], support + "/Code/CachedData");
  EXPECT_EQ(folders[2], support + "/Claude/Code Cache");
  EXPECT_EQ(folders[12], support + "/Cursor/DawnGraphiteCache");
  for (std::size_t i = 0; i < folders.size(); ++i) {
    // Index 0 belongs to the first editor, 1 to 6 to the second and 7 to 12 to the third. The
    // names are lower case because running programs are matched without regard to case.
    const std::string_view expected = i == 0 ? "visual studio code.app" : i <= 6 ? "claude.app" : "cursor.app";
    EXPECT_EQ(owningEditorBundleName(folders[i]), expected) << folders[i];
  }
  EXPECT_TRUE(allowed(folders));
  // A request without paths has nothing to refuse and is allowed.
  EXPECT_TRUE(allowed({}));
}

TEST_F(DeveloperCacheRulesTest, RefusesEveryPathThatIsNotAKnownFolderWrittenExactly) {
  const std::string cursorCache = support + "/Cursor/Cache";
  ASSERT_EQ(::symlink(home.c_str(), (scratch / "home-link").c_str()), 0);
  testing::fs::create_directories(cursorCache + "/deeper");
  // The first five spellings name the Cursor cache or a real folder inside it, so existing is not
  // enough: the text must equal a known folder exactly. The last two differ in case or belong to
  // an editor that is not known.
  const std::string refused[] = {
      cursorCache + "/",
      cursorCache + "/deeper",
      scratch / "home-link/Library/Application Support/Cursor/Cache",
      home + "/Library/Application Support/Cursor/./Cache",
      "Library/Application Support/Cursor/Cache",
      support + "/Cursor/cache",
      support + "/Zed/Cache",
  };
  for (const auto& path : refused) {
    EXPECT_FALSE(allowed({path})) << path;
    // One bad path refuses the whole request.
    EXPECT_FALSE(allowed({support + "/Claude/Cache", path})) << path;
  }
}

TEST_F(DeveloperCacheRulesTest, RefusesLinksBelowTheHomeFolderButNotAHomeReachedThroughOne) {
  // The cache folder itself a link.
  const std::string claudeCache = support + "/Claude/GPUCache";
  // A plain remove is enough because the folder is still empty, and it has to go before a link can
  // take its name.
  testing::fs::remove(claudeCache);
  testing::fs::create_directories(scratch / "elsewhere");
  ASSERT_EQ(::symlink((scratch / "elsewhere").c_str(), claudeCache.c_str()), 0);
  EXPECT_FALSE(isHomePathWithoutSymlinks(claudeCache, home));
  EXPECT_FALSE(allowed({claudeCache}));
  // The link affects just its own folder, so a neighbour under the same editor remains allowed.
  EXPECT_TRUE(allowed({support + "/Claude/Cache"}));

  // A linked "Application Support" spoils every folder below it.
  const std::string realSupport = scratch / "real-support";
  // The contents stay the same and merely move behind a link, so the refusal that follows is due
  // to the link alone.
  testing::fs::rename(support, realSupport);
  ASSERT_EQ(::symlink(realSupport.c_str(), support.c_str()), 0);
  EXPECT_FALSE(allowed({support + "/Claude/Cache"}));
  // This removes the link and not its target. It must come first, because a folder cannot be
  // renamed onto an existing link.
  testing::fs::remove(support);
  testing::fs::rename(realSupport, support);

  // The home folder given as a link, with the paths written through it.
  const std::string linkedHome = scratch / "linked-home";
  ASSERT_EQ(::symlink(home.c_str(), linkedHome.c_str()), 0);
  // Links are looked for below the home folder, not at it, so a home that is itself a link passes
  // when the paths are written through the same link.
  EXPECT_TRUE(allowed({linkedHome + "/Library/Application Support/Cursor/Cache"}, linkedHome));
  // Items that cannot be read do not stop the walk.
  EXPECT_TRUE(isHomePathWithoutSymlinks(home + "/not/there/yet", home));
  EXPECT_FALSE(isHomePathWithoutSymlinks(scratch / "outside", home));
  // The home folder is not below itself, so it fails the check just as a path outside does.
  EXPECT_FALSE(isHomePathWithoutSymlinks(home, home));
}

TEST_F(DeveloperCacheRulesTest, ARunningEditorRefusesItsOwnFoldersOnly) {
  // Only the last part of a running program's path counts, in any case and in any folder, so
  // Cursor.APP under /opt matches cursor.app. The second entry matches no editor.
  running = {"/opt/Apps/Cursor.APP", "/usr/bin"};
  EXPECT_TRUE(isOwningEditorRunning(support + "/Cursor/GPUCache", home, [this] { return running; }));
  // The first folder's editor is idle, but one refused path is enough to refuse the whole request.
  EXPECT_FALSE(allowed({support + "/Claude/Cache", support + "/Cursor/GPUCache"}));
  EXPECT_TRUE(allowed({support + "/Claude/Cache", support + "/Code/CachedData"}));

  // A trailing slash on the running program's path does not hide the match.
  running = {"/Applications/Visual Studio Code.app/"};
  EXPECT_FALSE(allowed({support + "/Code/CachedData"}));
  EXPECT_TRUE(allowed({support + "/Cursor/GPUCache"}));

  // Only known folders have an owner to ask about.
  running = {"/Applications/Claude.app"};
  // The editor runs, but this folder is not a known one, so the answer is false. That means no
  // owner was found running, not that the folder may be deleted.
  EXPECT_FALSE(isOwningEditorRunning(support + "/Claude/Other", home, [this] { return running; }));
}

}  // namespace
}  // namespace corvane::safety
