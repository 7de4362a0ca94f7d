/*
 * Checks the desktop entry that starts a program at login, from the file itself up to the login
 * item of the menu bar. AutostartEntry writes, reads and removes one file in an autostart folder,
 * and the tests read it back through readDesktopEntry or start it to show that the program path
 * survives quoting. Failures come back as error numbers from enable, and AutostartLoginItem turns
 * them into a message, with std::nullopt for success.
 */
#include "platform/desktop/AutostartEntry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "menubar/FakeServices.h"
#include "menubar/model/LaunchAtLogin.h"
#include "platform/apps/DesktopEntries.h"
#include "platform/apps/DesktopLaunch.h"
#include "support/DeletionFixtures.h"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;
using corvane::testing::ScratchDir;

// Holds a space, a dollar sign, a semicolon and a double quote, which carry meaning in an Exec
// line or a shell. The slash makes it two nested folders, "a b" and the rest.
constexpr const char* kOddFolder = "a b/$x;y\"z";

TEST(AutostartEntry, WritesAnEntryThatRunsTheProgramAtItsExactPath) {
  ScratchDir dir;
  const std::string program = dir / (std::string(kOddFolder) + "/helper");
  AutostartEntry entry(dir / "config/autostart", "corvanehelper.desktop");
  EXPECT_FALSE(entry.isEnabled());
  // Nothing in this test creates config/autostart beforehand, so enable has to make both folder
  // levels itself.
  ASSERT_EQ(entry.enable(program, "Corvane Helper"), 0);
  EXPECT_TRUE(entry.isEnabled());
  struct stat status {};
  ASSERT_EQ(::stat(entry.path().c_str(), &status), 0);
  // The mask keeps the permission bits: the owner may write, everyone may read.
  EXPECT_EQ(status.st_mode & 0777, 0644u);
  // Nothing but the entry is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(entry.folder()), fs::directory_iterator()), 1);

  const auto read = readDesktopEntry(entry.path(), "en");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->name, "Corvane Helper");
  // One element means the space did not split the path into two arguments and the quoting was
  // undone exactly.
  EXPECT_EQ(read->exec, std::vector<std::string>{program});

  // Written again: replaced whole.
  ASSERT_EQ(entry.enable(program + "2", "Corvane Helper"), 0);
  EXPECT_EQ(readDesktopEntry(entry.path(), "en")->exec, std::vector<std::string>{program + "2"});
  ASSERT_EQ(entry.disable(), 0);
  EXPECT_FALSE(fs::exists(entry.path()));
  EXPECT_FALSE(entry.isEnabled());
  EXPECT_EQ(entry.disable(), 0);  // already gone
}

TEST(AutostartEntry, ADesktopStartsTheProgramTheEntryNames) {
  ScratchDir dir;
  const std::string program = dir / (std::string(kOddFolder) + "/helper");
  const std::string marker = dir / "started";
  // Opening a file for writing does not create its folders, so they have to exist before the
  // script is written.
  fs::create_directories(fs::path(program).parent_path());
  // The script leaves the marker behind, so the marker appears once the program at the odd path
  // has really run.
  std::ofstream(program) << "#!/bin/sh\necho started > '" << marker << "'\n";
  ::chmod(program.c_str(), 0755);
  AutostartEntry entry(dir / "autostart", "corvanehelper.desktop");
  ASSERT_EQ(entry.enable(program, "Corvane Helper"), 0);

  EXPECT_TRUE(testing::launchAndWaitForMarker(entry.path(), marker));
}

TEST(AutostartEntry, IsOnOnlyWhenItReadsAndIsNeitherHiddenNorSwitchedOff) {
  ScratchDir dir;
  AutostartEntry entry(dir.path(), "corvanehelper.desktop");
  struct Row {
    const char* text;
    bool enabled;
  };
  const Row rows[] = {
      {"[Desktop Entry]\nType=Application\nExec=/x\n", true},
      {"[Desktop Entry]\nType=Application\nExec=/x\nHidden=true\n", false},
      {"[Desktop Entry]\nType=Application\nExec=/x\nHidden=false\n", true},
      {"[Desktop Entry]\nType=Application\nExec=/x\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nType=Application\nExec=/x\nX-GNOME-Autostart-enabled=true\n", true},
      {"garbage without a group", false},
      {"", false},
  };
  for (const auto& row : rows) {
    // The temporary stream is closed at the end of this statement, so the whole row is in the file
    // before isEnabled reads it. Truncating keeps a longer earlier row from showing through.
    std::ofstream(entry.path(), std::ios::trunc) << row.text;
    EXPECT_EQ(entry.isEnabled(), row.enabled) << row.text;
  }
  // The file has to go first, because a folder cannot be created over it.
  fs::remove(entry.path());
  fs::create_directory(entry.path());  // a folder in its place
  EXPECT_FALSE(entry.isEnabled());
}

TEST(AutostartEntry, AFailedWriteLeavesNothingBehind) {
  ScratchDir dir;
  // With a plain file under the folder's name, neither the folder nor an entry inside it can be
  // created.
  std::ofstream(dir / "autostart") << "a file where the folder should be";
  AutostartEntry blocked(dir / "autostart", "corvanehelper.desktop");
  EXPECT_NE(blocked.enable("/opt/helper", "Corvane Helper"), 0);
  EXPECT_FALSE(blocked.isEnabled());
  std::ifstream in(dir / "autostart");
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "a file where the folder should be");

  // A path that is not UTF-8 cannot be carried by an entry: refused, and
  // the entry already there stays as it was.
  AutostartEntry entry(dir / "config/autostart", "corvanehelper.desktop");
  ASSERT_EQ(entry.enable("/opt/helper", "Corvane Helper"), 0);
  // The byte E9 opens a three-byte UTF-8 sequence, but "/" follows instead of a continuation byte.
  // The result is EILSEQ, and the entry written just before still names /opt/helper.
  EXPECT_EQ(entry.enable("/opt/caf\xe9/helper", "Corvane Helper"), EILSEQ);
  const auto kept = readDesktopEntry(entry.path(), "");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->exec, std::vector<std::string>{"/opt/helper"});
  EXPECT_EQ(std::distance(fs::directory_iterator(entry.folder()), fs::directory_iterator()), 1);
}

TEST(AutostartEntry, TheFolderFollowsTheConfigurationVariable) {
  // The variable lookup is passed in as a function, so the cases run without changing the
  // environment of the test process. A relative or empty value counts like an unset one and falls
  // back to .config in the home folder.
  auto folderWith = [](const char* config) {
    return AutostartEntry::defaultFolder(
        [config](const char* name) { return std::string_view(name) == "XDG_CONFIG_HOME" ? config : nullptr; },
        "/home/u");
  };
  EXPECT_EQ(folderWith(nullptr), "/home/u/.config/autostart");
  EXPECT_EQ(folderWith("/cfg"), "/cfg/autostart");
  EXPECT_EQ(folderWith("relative"), "/home/u/.config/autostart");
  EXPECT_EQ(folderWith(""), "/home/u/.config/autostart");
}

TEST(AutostartLoginItem, RegistersUnregistersAndShowsTheAutostartFolder) {
  ScratchDir dir;
  std::vector<std::string> journal;
  menubar::testing::FakeUrlOpener urls(journal);
  menubar::AutostartLoginItem item(AutostartEntry(dir / "auto start", "corvanehelper.desktop"), "/opt/helper",
                                   "Corvane Helper", urls);
  EXPECT_EQ(item.status(), menubar::kLoginItemNotRegistered);
  EXPECT_EQ(item.registerItem(), std::nullopt);
  EXPECT_EQ(item.status(), menubar::kLoginItemEnabled);
  EXPECT_EQ(item.unregisterItem(), std::nullopt);
  EXPECT_EQ(item.status(), menubar::kLoginItemNotRegistered);
  item.openLoginItemsSettings();
  // The space in "auto start" becomes %20 in the URL. The journal holds this one record, so
  // registering and unregistering opened nothing.
  EXPECT_EQ(journal, std::vector<std::string>{"openUrl file://" + dir.path() + "/auto%20start"});

  std::ofstream(dir / "blocked") << "a file";
  menubar::AutostartLoginItem refused(AutostartEntry(dir / "blocked", "corvanehelper.desktop"), "/opt/helper",
                                      "Corvane Helper", urls);
  const auto error = refused.registerItem();
  ASSERT_TRUE(error);
  // The message has to name the entry file that could not be written, so that the user can find
  // the cause.
  EXPECT_NE(error->find(dir / "blocked/corvanehelper.desktop"), std::string::npos) << *error;
  EXPECT_EQ(refused.status(), menubar::kLoginItemNotRegistered);
}

}  // namespace
}  // namespace corvane::platform
