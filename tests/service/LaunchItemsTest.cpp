// The launch-agent and login-item guards, and the failures that only an
// unprivileged user meets, on a scratch home folder.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "service/LaunchItems.h"
#include "records/LaunchAgentIPC.h"
#include "records/LoginWindowItemIPC.h"
#include "support/DeletionFixtures.h"
#include "support/TestUser.h"

namespace corvane::service {
namespace {

using corvane::testing::exists;
using corvane::testing::readFile;
using corvane::testing::writeFile;
namespace fs = std::filesystem;

// A login-window property list with a single entry, /Apps/A.app, so removing that entry leaves an
// empty list.
const std::string kEntries = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                             "<key>AutoLaunchedApplicationDictionary</key><array>"
                             "<dict><key>Path</key><string>/Apps/A.app</string></dict></array></dict></plist>";

// Gives each test a scratch home with an agent folder and a service that looks there. Tests adjust
// homes or files first and then call service().
class LaunchItemsTest : public ::testing::Test {
 protected:
  LaunchItemsTest() {
    fs::create_directories(agents);
    homes.process = home;
    // Differs from the process home, so a service that used the wrong one would fail the path
    // checks.
    homes.databaseHome = scratch / "elsewhere";
    // Stores an address, so homes has to live as long as the service does.
    environment.homes = &homes;
  }

  // Built on first use, so a test can still change homes.process before that. Later calls return
  // the same object.
  LaunchItemService& service() {
    if (!service_) service_.emplace(environment);
    return *service_;
  }

  // Declared first because the paths below are built from it during construction. Members are
  // destroyed in reverse order, so the service goes before homes and the scratch folder goes last.
  corvane::testing::ScratchDir scratch;
  std::string home = scratch / "home";
  std::string agents = home + "/Library/LaunchAgents";
  std::string loginWindowFile = home + "/Library/Preferences/loginwindow.plist";
  corvane::testing::FakeHomeFolders homes;
  LaunchItemService::Environment environment = LaunchItemService::Environment::system();

 private:
  std::optional<LaunchItemService> service_;
};

// Changes the working folder for the scope.
class WorkingFolder {
 public:
  // The old folder is saved in the initialiser, before the body changes it. The working folder
  // belongs to the whole process, so other threads would see the change too.
  explicit WorkingFolder(const std::string& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
  // Restores the folder even when a failed assertion leaves the test early.
  ~WorkingFolder() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

TEST_F(LaunchItemsTest, OnlyAgentFileNamesDirectlyInTheProcessHomesAgentFolderCanBeDisabled) {
  fs::create_directories(agents + "/sub");
  fs::create_directories(scratch / "other/Library/LaunchAgents");
  fs::create_symlink(agents, scratch / "agents-link");
  // The two links have opposite name and target: one is named .plist and leads to a .txt, the
  // other the reverse. Neither target exists, so the verdict must come from the link's name.
  fs::create_symlink(scratch / "elsewhere.txt", agents + "/linked.plist");
  fs::create_symlink(agents + "/a.plist", agents + "/linked.txt");

  // Most admitted files are never created, so the path alone decides. Extra slashes, dot parts and
  // a link to the folder are resolved, and the result must lie directly in the agent folder.
  // Suffixes are case-sensitive, and .disabled counts only after .plist.
  const struct {
    std::string path;
    bool admitted;
  } cases[] = {
      {agents + "/com.example.agent.plist", true},
      {agents + "/com.example.agent.plist.disabled", true},
      {agents + "/.plist", true},
      {agents + "/com.example.agent.PLIST", false},
      {agents + "/com.example.agent.plist.DISABLED", false},
      {agents + "/com.example.agent.disabled", false},
      {agents + "/com.example.agent.plist.bak", false},
      {agents + "/sub/../com.example.agent.plist", true},
      {home + "//Library///LaunchAgents/./x.plist", true},
      {agents + "/x.plist/", true},
      {scratch / "agents-link/x.plist", true},
      {agents + "/linked.plist", true},  // judged by its own name, not followed
      {agents + "/linked.txt", false},
      {agents + "/sub/x.plist", false},
      {agents, false},
      {agents + "/", false},
      {agents + "/..", false},
      {scratch / "other/Library/LaunchAgents/x.plist", false},
      {scratch / "elsewhere/Library/LaunchAgents/x.plist", false},  // the database home does not count
      {"~/Library/LaunchAgents/x.plist", false},
      {"Library/LaunchAgents/x.plist", false},
      {"x.plist", false},
      {"", false},
  };
  for (const auto& [path, admitted] : cases) EXPECT_EQ(service().isDisableableLaunchAgentPath(path), admitted) << path;

  // A relative path is taken from the working folder, not from the home.
  {
    WorkingFolder inHome(home);
    // The table above refuses this same text; the working folder is all that has changed.
    EXPECT_TRUE(service().isDisableableLaunchAgentPath("Library/LaunchAgents/x.plist"));
    EXPECT_FALSE(service().isDisableableLaunchAgentPath("x.plist"));
  }
  {
    WorkingFolder inAgents(agents);
    EXPECT_TRUE(service().isDisableableLaunchAgentPath("x.plist"));
    // The dot parts cancel out, leaving x.plist.disabled directly in the agent folder.
    EXPECT_TRUE(service().isDisableableLaunchAgentPath("./sub/../x.plist.disabled"));
  }
}

TEST_F(LaunchItemsTest, AHomeReachedThroughALinkStillHoldsTheAgentFolder) {
  fs::create_symlink(home, scratch / "home-link");
  // Has to precede the first service() call, which builds the service from this environment.
  homes.process = scratch / "home-link";
  // The path through the real home and the one through the link must both match, so the comparison
  // cannot rest on spelling.
  EXPECT_TRUE(service().isDisableableLaunchAgentPath(agents + "/x.plist"));
  EXPECT_TRUE(service().isDisableableLaunchAgentPath(scratch / "home-link/Library/LaunchAgents/x.plist"));
}

TEST_F(LaunchItemsTest, LoginItemTargetsMustBeAbsoluteAndNotTheLoginWindowFileAsWritten) {
  // Here the text is compared as written, unlike the agent paths above: a doubled slash or a /./
  // makes the login-window path a different one, and it is admitted. A leading space is not
  // trimmed and ~ is not expanded, so neither counts as absolute.
  const struct {
    std::string target;
    bool admitted;
  } cases[] = {
      {"/Applications/Some.app", true},
      {"/", true},
      {home + "//Library/Preferences/loginwindow.plist", true},
      {home + "/Library/Preferences/./loginwindow.plist", true},
      {loginWindowFile, false},
      {"Applications/Some.app", false},
      {"~/Applications/Some.app", false},
      {" /Applications/Some.app", false},
      {"", false},
  };
  for (const auto& [target, admitted] : cases)
    EXPECT_EQ(service().isValidLoginItemTargetPath(target), admitted) << target;
}

// ---- as an unprivileged user ------------------------------------------------

// Agent and login-window files owned by root in folders the test user may
// only read; gives the child's exit code.
class LaunchItemsAsTestUser : public LaunchItemsTest {
 protected:
  // Runs after the base constructor, which made the folders whose modes are changed here.
  void SetUp() override {
    CORVANE_SKIP_WITHOUT_TEST_USER();
    ::chmod(home.c_str(), 0755);
    ::chmod((home + "/Library").c_str(), 0755);
  }
};

TEST_F(LaunchItemsAsTestUser, ARefusedRenameOrRemovalLeavesTheAgentWhereItWas) {
  writeFile(agents + "/solo.plist", "solo");
  writeFile(agents + "/pair.plist", "pair");
  // The pair has an older disabled copy in the way, which must be removed before the rename. The
  // solo agent has none, so the two calls fail at different steps.
  writeFile(agents + "/pair.plist.disabled", "older");
  ::chmod(agents.c_str(), 0755);

  // Renaming and deleting need write permission on the folder, which mode 0755 denies to the test
  // user.
  const int code = corvane::testing::runAsTestUser([&] {
    const auto solo = service().disableLaunchAgent(agents + "/solo.plist");
    const auto pair = service().disableLaunchAgent(agents + "/pair.plist");
    // The message names the file whose change was refused: the agent itself for the rename, the
    // older disabled copy for the removal.
    if (solo != "You don\u2019t have permission to change \u201Csolo.plist\u201D.") return 1;
    if (pair != "You don\u2019t have permission to change \u201Cpair.plist.disabled\u201D.") return 2;
    return 0;
  });
  EXPECT_EQ(code, 0);
  // Contents are compared as well as names, since a swap of the two files would leave the names
  // unchanged.
  EXPECT_EQ(readFile(agents + "/solo.plist"), "solo");
  EXPECT_FALSE(exists(agents + "/solo.plist.disabled"));
  EXPECT_EQ(readFile(agents + "/pair.plist"), "pair");
  EXPECT_EQ(readFile(agents + "/pair.plist.disabled"), "older");
}

TEST_F(LaunchItemsAsTestUser, UnreadableAgentFilesAndFoldersAreReportedAsTheListingSays) {
  // The file does have a label, so a missing label in the result shows that its contents were not
  // read.
  writeFile(agents + "/secret.plist", "<plist><dict><key>Label</key><string>s</string></dict></plist>");
  ::chmod((agents + "/secret.plist").c_str(), 0600);
  ::chmod(agents.c_str(), 0755);
  const int readable = corvane::testing::runAsTestUser([&] {
    const auto listed = service().readLaunchAgents();
    if (!listed || listed->size() != 1) return 1;
    const auto& agent = listed->front();
    // The folder listing still supplies the path. An unreadable file has no label, and its
    // executable is reported as existing.
    return agent.path == agents + "/secret.plist" && !agent.label && agent.executableExists ? 0 : 2;
  });
  EXPECT_EQ(readable, 0);

  ::chmod(agents.c_str(), 0700);
  // A folder that cannot be listed gives no result at all, which differs from an empty list.
  EXPECT_EQ(corvane::testing::runAsTestUser([&] { return service().readLaunchAgents() ? 1 : 0; }), 0);
}

TEST_F(LaunchItemsAsTestUser, ALoginWindowFileThatCannotBeReadOrReplacedKeepsItsContents) {
  writeFile(loginWindowFile, kEntries);
  ::chmod((home + "/Library/Preferences").c_str(), 0755);
  ::chmod(loginWindowFile.c_str(), 0644);
  // The file is readable but its folder is not writable, so reading succeeds and the rewrite must
  // fail with the write message.
  EXPECT_EQ(corvane::testing::runAsTestUser([&] {
              const auto items = service().readLoginWindowItems();
              if (!items || items->size() != 1 || items->front().path != "/Apps/A.app") return 1;
              return service().disableLoginWindowItem("/Apps/A.app") ==
                             "disableLoginWindowItem: не удалось записать loginwindow.plist"
                         ? 0
                         : 2;
            }),
            0);
  EXPECT_EQ(readFile(loginWindowFile), kEntries);
  // Just the original name may remain, so a failed rewrite must leave no temporary file behind.
  EXPECT_EQ(corvane::testing::listNames(home + "/Library/Preferences"), std::vector<std::string>{"loginwindow.plist"});

  ::chmod(loginWindowFile.c_str(), 0600);
  // With mode 0600 the read fails first, so disabling reports the read message instead of the
  // write message.
  EXPECT_EQ(corvane::testing::runAsTestUser([&] {
              if (service().readLoginWindowItems()) return 1;
              return service().disableLoginWindowItem("/Apps/A.app") ==
                             "disableLoginWindowItem: не удалось прочитать loginwindow.plist"
                         ? 0
                         : 2;
            }),
            0);
  EXPECT_EQ(readFile(loginWindowFile), kEntries);
}

TEST_F(LaunchItemsTest, ARewrittenLoginWindowFileKeepsItsPermissions) {
  writeFile(loginWindowFile, kEntries);
  ::chmod(loginWindowFile.c_str(), 0640);
  // An empty result means success; failures return a message.
  EXPECT_EQ(service().disableLoginWindowItem("/Apps/A.app"), std::nullopt);
  struct stat status{};
  ASSERT_EQ(::stat(loginWindowFile.c_str(), &status), 0);
  // The mask removes the file type bits and keeps the permission and special bits. Mode 0640 must
  // survive even if the rewrite replaces the file with a new one.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  const auto items = service().readLoginWindowItems();
  // Having a list shows that the rewritten file can still be parsed, and its being empty shows
  // that the single entry is gone.
  ASSERT_TRUE(items);
  EXPECT_TRUE(items->empty());
}

}  // namespace
}  // namespace corvane::service
