#include "service/FullDiskAccess.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/runtime/Log.h"
#include "service/ServiceTestFiles.h"
#include "support/FakeHomeFolders.h"
#include "common/HelperLog.h"

#include "support/TestUser.h"

namespace corvane::service {
namespace {

using testing::ScratchDir;
using testing::writeFile;

constexpr const char* kDatabase = "/Library/Application Support/com.apple.TCC/TCC.db";
constexpr const char* kMail = "/Library/Containers/com.apple.mail/Data/Library/Mail";
constexpr const char* kStocks = "/Library/Containers/com.apple.stocks/Data";
constexpr const char* kNotes = "/Library/Group Containers/group.com.apple.notes";

// The user database's home and name; the process's own home is never used.
corvane::testing::FakeHomeFolders fixedHome(std::optional<std::string> home, std::optional<std::string> name) {
  return corvane::testing::FakeHomeFolders(std::move(home), std::move(name), "/process/home/never/used");
}

// A home folder and a system root under one temporary folder, with the log
// captured.
class FullDiskAccessProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(folder_.path().c_str(), 0755);
    testing::makeFolders(home());
    testing::makeFolders(root());
    previousSink_ = common::HelperLog::setSink(log_);
  }
  void TearDown() override { common::HelperLog::setSink(previousSink_); }

  std::string home() const { return folder_ / "home"; }
  std::string root() const { return folder_ / "root"; }
  bool probe() const { return hasFullDiskAccess(fixedHome(home(), "ann"), root()); }
  std::vector<std::string> infoLines() const {
    std::vector<std::string> lines;
    for (const auto& record : log_->records()) {
      EXPECT_EQ(record.category, "service");
      EXPECT_EQ(record.level, platform::LogLevel::Info);
      lines.push_back(record.text);
    }
    return lines;
  }
  static std::string okLine(const std::string& path) { return "FDA check: " + path + " \u2014 OK"; }

  ScratchDir folder_;
  std::shared_ptr<platform::CapturingLogSink> log_ = std::make_shared<platform::CapturingLogSink>();
  std::shared_ptr<platform::LogSink> previousSink_;
};

// An empty home is what a sandbox without home access shows.
TEST_F(FullDiskAccessProbe, NothingThereGivesFalseSilently) {
  EXPECT_FALSE(probe());
  EXPECT_TRUE(infoLines().empty());
}

// Without the privacy database and the protected folders (Linux), the
// user's own data decides: the home, ".local/share" and ".cache", and
// "Documents" when there is one, must all list.
TEST_F(FullDiskAccessProbe, WithoutThePrivacyFilesTheHomesDataDecides) {
  struct Case {
    std::vector<std::string> folders;
    bool access;
  };
  const Case cases[] = {
      {{"/.local/share", "/.cache"}, true},
      {{"/.local/share", "/.cache", "/Documents"}, true},
      {{"/.cache"}, false},
      {{"/.local/share"}, false},
      {{"/.local", "/.cache"}, false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(home());
    testing::makeFolders(home());
    for (const auto& folder : c.folders) testing::makeFolders(home() + folder);
    log_->clear();
    EXPECT_EQ(probe(), c.access) << ::testing::PrintToString(c.folders);
    EXPECT_EQ(infoLines(), c.access ? std::vector<std::string>{okLine(home())} : std::vector<std::string>{});
  }
  // A file where a data folder should be cannot be listed.
  writeFile(home() + "/Documents", "not a folder");
  EXPECT_FALSE(probe());
  // No home at all.
  EXPECT_FALSE(hasFullDiskAccess(fixedHome(folder_ / "no-such-home", "ann"), root()));
}

// The protected folders still come first: a refused one is no access even
// when the home's data lists.
TEST_F(FullDiskAccessProbe, ThePrivacyFilesComeBeforeTheHomesData) {
  testing::makeFolders(home() + "/.local/share");
  testing::makeFolders(home() + "/.cache");
  writeFile(home() + kMail, "not a folder");
  EXPECT_FALSE(probe());
  std::filesystem::remove(home() + kMail);
  testing::makeFolders(home() + kNotes);
  EXPECT_TRUE(probe());
  EXPECT_EQ(infoLines(), std::vector<std::string>{okLine(home() + kNotes)});
}

TEST_F(FullDiskAccessProbe, HomeDatabaseOpensFirst) {
  writeFile(home() + kDatabase, "db");
  writeFile(root() + kDatabase, "db");
  EXPECT_TRUE(probe());
  EXPECT_EQ(infoLines(), std::vector<std::string>{okLine(home() + kDatabase)});
}

TEST_F(FullDiskAccessProbe, SystemDatabaseWhenTheHomeOneIsMissing) {
  writeFile(root() + kDatabase, "db");
  EXPECT_TRUE(probe());
  EXPECT_EQ(infoLines(), std::vector<std::string>{okLine(root() + kDatabase)});
}

TEST_F(FullDiskAccessProbe, MissingFolderIsPassedOverForTheNextOne) {
  testing::makeFolders(home() + kStocks);  // empty but listable
  EXPECT_TRUE(probe());
  EXPECT_EQ(infoLines(), std::vector<std::string>{okLine(home() + kStocks)});
}

TEST_F(FullDiskAccessProbe, WithoutAContainersFolderTheNotesFolderDecides) {
  testing::makeFolders(home() + kNotes);
  EXPECT_TRUE(probe());
  EXPECT_EQ(infoLines(), std::vector<std::string>{okLine(home() + kNotes)});
}

TEST_F(FullDiskAccessProbe, DanglingLinkCountsAsMissing) {
  testing::makeFolders(home() + "/Library/Containers/com.apple.mail/Data/Library");
  ASSERT_EQ(::symlink("/nonexistent/target", (home() + kMail).c_str()), 0);
  testing::makeFolders(home() + kNotes);
  EXPECT_TRUE(probe());
  EXPECT_EQ(infoLines(), std::vector<std::string>{okLine(home() + kNotes)});
}

TEST_F(FullDiskAccessProbe, UnreadListingOfUnknownKindEndsTheProbe) {
  // Listing a file fails with the file manager's generic read error (256),
  // one of the codes that mean "no access".
  writeFile(home() + kMail, "not a folder");
  testing::makeFolders(home() + kStocks);
  EXPECT_FALSE(probe());
  EXPECT_TRUE(infoLines().empty());
}

TEST_F(FullDiskAccessProbe, FifoAtTheDatabasePathDoesNotHang) {
  testing::makeFolders(home() + "/Library/Application Support/com.apple.TCC");
  ASSERT_EQ(::mkfifo((home() + kDatabase).c_str(), 0600), 0);
  EXPECT_TRUE(probe());
}

TEST(RealHomeDirectory, UserDatabaseHomeElseUsersFolderOfTheName) {
  EXPECT_EQ(realHomeDirectory(fixedHome("/home/ann", "ann")), "/home/ann");
  EXPECT_EQ(realHomeDirectory(fixedHome(std::nullopt, "ann")), "/Users/ann");
  EXPECT_EQ(realHomeDirectory(fixedHome(std::nullopt, std::nullopt)), "/Users/" + std::to_string(::getuid()));
}

// Runs the probe as the unprivileged test user, where permission errors
// happen; the child's exit status carries the answer.
int probeAsTestUser(const std::string& home, const std::string& root) {
  return corvane::testing::runAsTestUser([&] { return hasFullDiskAccess(fixedHome(home, "ann"), root) ? 1 : 0; });
}

TEST_F(FullDiskAccessProbe, RefusedDatabaseEndsTheProbeAtOnce) {
  CORVANE_SKIP_WITHOUT_TEST_USER();
  // The system database and a listable folder would both say yes.
  writeFile(home() + kDatabase, "db");
  ::chmod((home() + kDatabase).c_str(), 0600);
  writeFile(root() + kDatabase, "db");
  ::chmod((root() + kDatabase).c_str(), 0644);
  testing::makeFolders(home() + kStocks);
  EXPECT_EQ(probeAsTestUser(home(), root()), 0);
}

TEST_F(FullDiskAccessProbe, RefusedListingEndsTheProbeAtOnce) {
  CORVANE_SKIP_WITHOUT_TEST_USER();
  testing::makeFolders(home() + kMail, 0700);  // reachable, not listable
  testing::makeFolders(home() + kStocks);
  EXPECT_EQ(probeAsTestUser(home(), root()), 0);
}

TEST_F(FullDiskAccessProbe, ReadableFilesGrantAccessToTheTestUser) {
  CORVANE_SKIP_WITHOUT_TEST_USER();
  writeFile(root() + kDatabase, "db");
  ::chmod((root() + kDatabase).c_str(), 0644);
  EXPECT_EQ(probeAsTestUser(home(), root()), 1);
}

// Confinement as the test user meets it: a home, or a data folder in it,
// that cannot be listed.
TEST_F(FullDiskAccessProbe, AHomeOrDataFolderTheUserCannotListIsNoAccess) {
  CORVANE_SKIP_WITHOUT_TEST_USER();
  testing::makeFolders(home() + "/.local/share");
  testing::makeFolders(home() + "/.cache");
  ::chmod(home().c_str(), 0755);
  EXPECT_EQ(probeAsTestUser(home(), root()), 1);
  ::chmod(home().c_str(), 0711);  // reachable, not listable
  EXPECT_EQ(probeAsTestUser(home(), root()), 0);
  ::chmod(home().c_str(), 0755);
  testing::makeFolders(home() + "/Documents", 0700);
  EXPECT_EQ(probeAsTestUser(home(), root()), 0);
}

TEST_F(FullDiskAccessProbe, UnreachableFolderCountsAsMissing) {
  CORVANE_SKIP_WITHOUT_TEST_USER();
  // stat cannot reach the Mail folder through a locked parent, so it is
  // passed over as missing, and the Notes folder decides.
  testing::makeFolders(home() + kMail);
  ::chmod((home() + "/Library/Containers/com.apple.mail").c_str(), 0700);
  testing::makeFolders(home() + kNotes);
  EXPECT_EQ(probeAsTestUser(home(), root()), 1);
}

// ---- Opening the settings pane ----------------------------------------------

class RecordingOpener final : public platform::UrlOpener {
 public:
  explicit RecordingOpener(int acceptAt) : acceptAt_(acceptAt) {}
  bool open(const std::string& url) override {
    urls.push_back(url);
    return static_cast<int>(urls.size()) == acceptAt_;
  }
  std::vector<std::string> urls;

 private:
  int acceptAt_;
};

class RecordingLauncher final : public platform::DetachedLauncher {
 public:
  bool launch(const std::string& program, const std::vector<std::string>& arguments) override {
    launches.push_back({program, arguments});
    return false;
  }
  std::vector<std::pair<std::string, std::vector<std::string>>> launches;
};

TEST(OpenFullDiskAccessSettings, TriesThePanesInOrderThenTheOpenTool) {
  const std::string pane = "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";
  const std::string security = "x-apple.systempreferences:com.apple.preference.security";
  const struct {
    int acceptAt;
    std::vector<std::string> urls;
    bool launched;
  } cases[] = {
      {1, {pane}, false},
      {2, {pane, security}, false},
      {0, {pane, security}, true},
  };
  for (const auto& c : cases) {
    RecordingOpener opener(c.acceptAt);
    RecordingLauncher launcher;
    openFullDiskAccessSettings(opener, launcher);
    EXPECT_EQ(opener.urls, c.urls) << c.acceptAt;
    if (c.launched) {
      ASSERT_EQ(launcher.launches.size(), 1u);
      EXPECT_EQ(launcher.launches[0].first, "/usr/bin/open");
      EXPECT_EQ(launcher.launches[0].second, std::vector<std::string>{pane});
    } else {
      EXPECT_TRUE(launcher.launches.empty());
    }
  }
}

TEST(SpawnDetachedLauncher, StartsTheProgramWithoutAShellAndReapsIt) {
  ScratchDir folder;
  const std::string tool = folder / "open";
  const std::string output = folder / "arguments";
  // Each argument on its own line; a shell would have split or expanded them.
  writeFile(tool, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + output + ".tmp'\nmv '" +
                      output + ".tmp' '" + output + "'\n");
  ::chmod(tool.c_str(), 0755);

  platform::SpawnDetachedLauncher launcher;
  ASSERT_TRUE(launcher.launch(tool, {"a b", "$HOME;*", "x-apple:pane?x=1"}));

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (::access(output.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(output);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"a b", "$HOME;*", "x-apple:pane?x=1"}));

  // The child must not stay behind as a zombie: once it is reaped, this
  // process has no children left.
  siginfo_t info{};
  bool reaped = false;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD) {
      reaped = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(reaped);
}

TEST(SpawnDetachedLauncher, MissingOrRelativeProgramDoesNotStart) {
  platform::SpawnDetachedLauncher launcher;
  EXPECT_FALSE(launcher.launch("/nonexistent/usr/bin/open", {"x"}));
  EXPECT_FALSE(launcher.launch("open", {"x"}));
  EXPECT_FALSE(launcher.launch("", {}));
}

TEST(GioUrlOpener, RefusesTextsThatAreNotUrlsAndSchemesWithoutHandler) {
  platform::GioUrlOpener opener;
  EXPECT_FALSE(opener.open("not a url"));
  EXPECT_FALSE(opener.open(""));
  EXPECT_FALSE(opener.open("x-corvane-test-no-handler:com.example?pane"));
}

}  // namespace
}  // namespace corvane::service
