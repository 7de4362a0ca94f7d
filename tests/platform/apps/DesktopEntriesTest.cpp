/*
 * Checks how desktop entries are parsed, written and matched to programs. Text is first parsed
 * into a name, an icon and a split command line, and files are then read under limits on type and
 * size. Quoting is tested both by parsing it back and by having GIO launch the result. The last
 * tests put these together: the data folder variables give the search folders, and the index loads
 * entries from such folders in order, finding them by id or by the real path of their program.
 */
#include "platform/apps/DesktopEntries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/apps/DesktopLaunch.h"
#include "support/DeletionFixtures.h"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;
using corvane::testing::ScratchDir;

// Creates the parent folders first, since opening a file for writing does not. The stream is a
// temporary, so the file is closed by the end of the statement and ready for the next step.
void write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

// The mode is set after writing because a new file is not executable, and the launch test needs to
// run it.
void writeProgram(const std::string& path, const std::string& script) {
  write(path, "#!/bin/sh\n" + script + "\n");
  ::chmod(path.c_str(), 0755);
}

TEST(DesktopEntry, ReadsTheLocalisedNameTheIconAndWhatItRuns) {
  const std::string text =
      "# comment\n"
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Text Editor\n"
      "Name[ru]=Текстовый редактор\n"
      "Icon=org.example.Editor\n"
      "Exec=\"/opt/my editor/bin/edit\" --new-window %U 100%%\n"
      "[Desktop Action new]\n"
      "Name=Hidden in another group\n"
      "NoDisplay=true\n";
  const auto english = parseDesktopEntry(text, "en");
  ASSERT_TRUE(english);
  EXPECT_EQ(english->name, "Text Editor");
  EXPECT_EQ(english->icon, "org.example.Editor");
  // The quoted path stays one argument despite its space, the field code %U is kept as it stands,
  // and %% becomes a single percent sign.
  EXPECT_EQ(english->exec, (std::vector<std::string>{"/opt/my editor/bin/edit", "--new-window", "%U", "100%"}));
  // The NoDisplay line belongs to the action group, so it must not hide the application; the same
  // holds for the second Name.
  EXPECT_TRUE(english->visible());
  EXPECT_EQ(parseDesktopEntry(text, "ru")->name, "Текстовый редактор");

  struct Case {
    const char* body;
    bool visible;
  };
  // An entry is hidden by either flag or by a type other than Application. A value that is not a
  // boolean, such as "maybe", leaves it visible.
  for (const Case& c : {Case{"Type=Application\nNoDisplay=true\n", false},
                        Case{"Type=Application\nHidden=true\n", false},
                        Case{"Type=Link\nURL=https://example.org\n", false},
                        Case{"Type=Application\nNoDisplay=maybe\n", true}}) {
    const auto entry = parseDesktopEntry(std::string("[Desktop Entry]\nName=X\n") + c.body, "en");
    ASSERT_TRUE(entry) << c.body;
    EXPECT_EQ(entry->visible(), c.visible) << c.body;
  }
  EXPECT_FALSE(parseDesktopEntry("[Other]\nName=X\n", "en"));
  EXPECT_FALSE(parseDesktopEntry("not a key file", "en"));
  // An unclosed quote spoils only the command: the entry still parses, with an empty argument
  // list.
  EXPECT_TRUE(parseDesktopEntry("[Desktop Entry]\nExec=\"open quote\n", "en")->exec.empty());
}

TEST(DesktopEntry, OnlyRegularFilesOfBoundedSizeAreRead) {
  ScratchDir dir;
  const std::string fifo = dir / "fifo.desktop";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(readDesktopEntry(fifo, "en"));  // returns at once, no writer needed
  const std::string big = dir / "big.desktop";
  // The name alone is as long as the limit, so the header and key push the file over it.
  write(big, "[Desktop Entry]\nName=" + std::string(kMaxDesktopEntrySize, 'x') + "\n");
  EXPECT_FALSE(readDesktopEntry(big, "en"));
  const std::string good = dir / "good.desktop";
  write(good, "[Desktop Entry]\nType=Application\nName=Good\n");
  const auto entry = readDesktopEntry(good, "en", "good.desktop");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->path, good);
  EXPECT_EQ(entry->id, "good.desktop");
}

TEST(ExecLine, AQuotedProgramPathSplitsBackToItself) {
  for (const std::string path : {"/opt/a b/$x;y\"z/helper", "/usr/bin/plain", "/opt/100%/run", "/opt/back\\slash",
                                 "/opt/`tick`/x", "/opt/new\nline", "/opt/tab\there", " leading space",
                                 "/opt/'single'/#hash", "/opt/~tilde/a|b&c<d>e*f?g(h)", "\fform feed",
                                 "\vvertical tab", "/opt/carriage\rreturn", "/opt/\x01control"}) {
    // Two layers are needed: quoting for the Exec line, then escaping for a string value in the
    // file. Reading undoes them in reverse, so escaping must come last when writing.
    const std::string line = escapeStringValue(quoteExecArgument(path) + " --flag");
    const auto entry = parseDesktopEntry("[Desktop Entry]\nType=Application\nName=X\nExec=" + line + "\n", "en");
    ASSERT_TRUE(entry) << line;
    EXPECT_EQ(entry->exec, (std::vector<std::string>{path, "--flag"})) << line;
  }
  EXPECT_EQ(quoteExecArgument("/usr/bin/plain"), "/usr/bin/plain");
  EXPECT_EQ(quoteExecArgument("/opt/a b/$x;y\"z/helper"), "\"/opt/a b/\\$x;y\\\"z/helper\"");
  // For the dollar sign, quoting gives one backslash before it and escaping doubles that
  // backslash. The quotes around the path are left alone by the second layer.
  EXPECT_EQ(escapeStringValue(quoteExecArgument("/opt/a b/$x;y\"z/helper")), "\"/opt/a b/\\\\$x;y\\\\\"z/helper\"");
}

TEST(ExecLine, TheDesktopLaunchesTheQuotedProgram) {
  ScratchDir dir;
  const std::string program = dir / "a b/$x;y\"z/helper";
  const std::string marker = dir / "launched";
  // The script writes its arguments to the marker, so the test can see both that the right program
  // ran and what it was given.
  writeProgram(program, "echo \"$@\" > '" + marker + "'");
  const std::string entry = dir / "helper.desktop";
  write(entry, "[Desktop Entry]\nType=Application\nName=Helper\nExec=" +
                   escapeStringValue(quoteExecArgument(program) + " --started") + "\n");
  ASSERT_TRUE(testing::launchAndWaitForMarker(entry, marker));
  std::ifstream in(marker);
  std::string arguments;
  std::getline(in, arguments);
  // Had the path been split at its space, a different program would have been looked for, or a
  // piece of the path would show up here.
  EXPECT_EQ(arguments, "--started");
}

TEST(ApplicationFolders, FollowTheDataFolderVariables) {
  struct Case {
    const char* dataHome;
    const char* dataDirs;
    std::vector<std::string> folders;
  };
  // Unset and empty variables both give the defaults. Relative folders are ignored: "::/c:rel"
  // leaves only /c, and a relative data home falls back to the one under the home folder. A
  // trailing slash does not double.
  const std::vector<Case> cases = {
      {nullptr, nullptr,
       {"/home/u/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications"}},
      {"/data", "/a:/b/", {"/data/applications", "/a/applications", "/b/applications"}},
      {"relative", "::/c:rel", {"/home/u/.local/share/applications", "/c/applications"}},
      {"", "", {"/home/u/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications"}},
  };
  for (const auto& c : cases) {
    // Stands in for the environment, so the cases neither depend on nor change that of the test
    // process.
    auto getenv = [&](const char* name) -> const char* {
      const std::string_view key(name);
      if (key == "XDG_DATA_HOME") return c.dataHome;
      if (key == "XDG_DATA_DIRS") return c.dataDirs;
      return nullptr;
    };
    EXPECT_EQ(applicationFolders(getenv, "/home/u"), c.folders) << (c.dataDirs ? c.dataDirs : "(none)");
  }
}

TEST(DesktopEntryIndex, EarlierFoldersWinAndOnlyVisibleEntriesClaimTheirProgram) {
  ScratchDir dir;
  const std::string user = dir / "user/applications";
  const std::string system = dir / "system/applications";
  const std::string bin = dir / "bin";
  writeProgram(bin + "/editor", "exit 0");
  writeProgram(bin + "/agent", "exit 0");
  // The user's entry names this link rather than the program, so finding it by the program's real
  // path shows that links are resolved.
  fs::create_symlink(bin + "/editor", bin + "/editor-link");
  write(user + "/org.example.Editor.desktop",
        "[Desktop Entry]\nType=Application\nName=User Editor\nExec=editor-link %F\n");
  write(system + "/org.example.Editor.desktop",
        "[Desktop Entry]\nType=Application\nName=System Editor\nExec=" + bin + "/editor\n");
  write(system + "/org.example.Agent.desktop",
        "[Desktop Entry]\nType=Application\nName=Agent\nNoDisplay=true\nExec=" + bin + "/agent\n");
  write(system + "/org.example.Wrapped.desktop",
        "[Desktop Entry]\nType=Application\nName=Wrapped\nExec=env GDK_BACKEND=x11 " + bin + "/agent\n");
  write(system + "/kde4/viewer.desktop", "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer\n");
  write(system + "/broken.desktop", "garbage");

  // Names without '/' are looked up as $PATH would, here in the fixture.
  auto resolve = [&](const std::string& program) {
    return resolveProgramPath(program.find('/') == std::string::npos ? bin + "/" + program : program);
  };
  const auto index = DesktopEntryIndex::load({user, system, dir / "missing"}, "en", resolve);
  // Six files give four entries: the two Editor files share one id, and the broken file is
  // dropped. The hidden Agent still counts, as hiding only keeps it from claiming a program.
  EXPECT_EQ(index.size(), 4u);
  ASSERT_NE(index.byId("org.example.Editor.desktop"), nullptr);
  EXPECT_EQ(index.byId("org.example.Editor.desktop")->name, "User Editor");
  // A subfolder becomes part of the id, with a dash for the slash: kde4/viewer.desktop is found as
  // kde4-viewer.desktop.
  EXPECT_NE(index.byId("kde4-viewer.desktop"), nullptr);

  // The link resolves to the real program.
  const DesktopEntry* editor = index.byExecutable(fs::canonical(bin + "/editor"));
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->name, "User Editor");
  // Hidden entries and programs run through a launcher claim nothing.
  EXPECT_EQ(index.byExecutable(fs::canonical(bin + "/agent")), nullptr);
  // No such program was created in the fixture, so the entry is known by its id but claims no
  // executable.
  EXPECT_EQ(index.byExecutable(bin + "/viewer"), nullptr);
}

TEST(GenericLaunchers, SayNothingAboutTheApplication) {
  for (const char* program : {"env", "/usr/bin/env", "sh", "bash", "python3", "python3.11", "flatpak", "perl"})
    EXPECT_TRUE(isGenericLauncher(program)) << program;
  // "shotwell" begins with "sh" and "envoy" with "env", so a shared beginning is not enough,
  // though a version suffix as in python3.11 is accepted above.
  for (const char* program : {"gedit", "/usr/bin/firefox-esr", "shotwell", "envoy"})
    EXPECT_FALSE(isGenericLauncher(program)) << program;
}

}  // namespace
}  // namespace corvane::platform
