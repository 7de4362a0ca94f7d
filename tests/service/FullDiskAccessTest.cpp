#include "service/FullDiskAccess.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "platform/desktop/UrlOpener.h"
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

class RecordingLauncher final : public platform::DetachedLauncher {
 public:
  bool launch(const std::string& program, const std::vector<std::string>& arguments) override {
    launches.push_back({program, arguments});
    return false;
  }
  std::vector<std::pair<std::string, std::vector<std::string>>> launches;
};

// What governs the confinement is found only where a user can switch it
// from this desktop: a Flatpak that can run host commands and sees the
// host's applications panel or Flatpak permissions manager.
TEST(AccessSettingsTarget, OnlyAFlatpakThatReachesTheHostsPermissionsPanelHasOne) {
  using C = platform::Confinement;
  const std::string panel = "run/host/usr/share/applications/gnome-applications-panel.desktop";
  const std::string flatseal = "run/host/usr/local/share/applications/com.github.tchx84.Flatseal.desktop";
  const std::string panelEntry =
      "[Desktop Entry]\nType=Application\nName=Applications\nExec=gnome-control-center applications\nNoDisplay=true\n";
  const std::string flatsealEntry =
      "[Desktop Entry]\nType=Application\nName=Flatseal\nExec=/usr/bin/flatpak run com.github.tchx84.Flatseal %U\n";
  const C hostFlatpak{C::Kind::flatpak, "com.corvane.Helper", true};
  struct Row {
    const char* what;
    C confinement;
    std::map<std::string, std::string> entries;
    std::optional<std::vector<std::string>> launched;  // the arguments after flatpak-spawn
    std::string entryId;
  };
  const Row rows[] = {
      {"no confinement", {}, {{panel, panelEntry}}, std::nullopt, ""},
      {"an AppArmor profile", {C::Kind::appArmor, "corvane", false}, {{panel, panelEntry}}, std::nullopt, ""},
      {"a snap", {C::Kind::snap, "corvane-helper", false}, {{panel, panelEntry}}, std::nullopt, ""},
      {"a Flatpak that cannot run host commands",
       {C::Kind::flatpak, "com.corvane.Helper", false},
       {{panel, panelEntry}},
       std::nullopt,
       ""},
      {"nothing on the host", hostFlatpak, {}, std::nullopt, ""},
      {"the panel (shown in no menu)",
       hostFlatpak,
       {{panel, panelEntry}, {flatseal, flatsealEntry}},
       std::vector<std::string>{"--host", "gnome-control-center", "applications"},
       "gnome-applications-panel.desktop"},
      {"the permissions manager, without its field code",
       hostFlatpak,
       {{flatseal, flatsealEntry}},
       std::vector<std::string>{"--host", "/usr/bin/flatpak", "run", "com.github.tchx84.Flatseal"},
       "com.github.tchx84.Flatseal.desktop"},
      {"a hidden (deleted) panel is passed over",
       hostFlatpak,
       {{panel, panelEntry + "Hidden=true\n"}, {flatseal, flatsealEntry}},
       std::vector<std::string>{"--host", "/usr/bin/flatpak", "run", "com.github.tchx84.Flatseal"},
       "com.github.tchx84.Flatseal.desktop"},
      {"a panel entry that runs nothing",
       hostFlatpak,
       {{panel, "[Desktop Entry]\nType=Application\nName=Applications\nExec=%u\n"}},
       std::nullopt,
       ""},
      {"a link is not a program",
       hostFlatpak,
       {{panel, "[Desktop Entry]\nType=Link\nName=Applications\nURL=https://example.org\n"}},
       std::nullopt,
       ""},
  };
  for (const Row& row : rows) {
    ScratchDir root;
    for (const auto& [path, text] : row.entries) writeFile(root / path, text);
    const auto target = accessSettingsTarget(row.confinement, root.path());
    ASSERT_EQ(target.has_value(), row.launched.has_value()) << row.what;
    if (!target) continue;
    EXPECT_EQ(target->entryId, row.entryId) << row.what;
    EXPECT_EQ(target->program, root / "usr/bin/flatpak-spawn") << row.what;
    EXPECT_EQ(target->arguments, *row.launched) << row.what;
  }
}

TEST(OpenFullDiskAccessSettings, StartsTheTargetWhenThereIsOneAndDropsEveryFailure) {
  RecordingLauncher launcher;
  openFullDiskAccessSettings(std::nullopt, launcher);
  EXPECT_TRUE(launcher.launches.empty());

  const AccessSettingsTarget target{"gnome-applications-panel.desktop", "/usr/bin/flatpak-spawn",
                                    {"--host", "gnome-control-center", "applications"}};
  openFullDiskAccessSettings(target, launcher);  // the launch fails: nothing shows
  ASSERT_EQ(launcher.launches.size(), 1u);
  EXPECT_EQ(launcher.launches[0].first, target.program);
  EXPECT_EQ(launcher.launches[0].second, target.arguments);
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
