/*
 * Checks how process trees, executable paths and live processes become a list of applications. Two
 * tests feed tables to free functions, while the fixture ones copy programs into a scratch folder
 * and describe them by desktop entries or bundles. Those programs run as real children in process
 * groups of their own, and a test waits through /proc until they are in place before it takes a
 * listing. Entries in a listing are then looked up by pid and compared field by field. Listing too
 * early would show a launcher shell instead of the program.
 */
#include "platform/apps/WorkspaceApplications.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/apps/DesktopEntries.h"
#include "support/DeletionFixtures.h"

extern char** environ;

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;
using corvane::testing::ScratchDir;
using namespace std::chrono_literals;

TEST(TopProcesses, OnlyTheTopOfEachApplicationTreeCounts) {
  // 1 (not an application) -> 10 (editor) -> 11 (editor) -> 12 (editor)
  //                                       -> 13 (viewer) -> 14 (editor, a new tree)
  // 20 (editor, parent unknown), 30 (player, its own parent)
  const std::vector<std::pair<pid_t, pid_t>> tree = {{1, 0},   {10, 1},  {11, 10}, {12, 11},
                                                     {13, 10}, {14, 13}, {20, 99}, {30, 30}};
  const std::map<pid_t, std::string> keys = {{10, "editor"}, {11, "editor"}, {12, "editor"}, {13, "viewer"},
                                             {14, "editor"}, {20, "editor"}, {30, "player"}};
  // Pid 1 has no key, so 10 is a top although it has a parent. 11 and 12 drop out because their
  // parent carries the same key. 14 stays: its direct parent 13 is a viewer, and the editor
  // further up does not count.
  const auto tops = topProcesses(tree, [&](pid_t pid) -> std::optional<std::string> {
    const auto it = keys.find(pid);
    return it == keys.end() ? std::nullopt : std::optional(it->second);
  });
  // 20 is kept although its parent 99 is not in the table, and 30 although a comparison with its
  // parent would compare it with itself. Vectors compare in order, so the tops must also come out
  // in this sequence.
  EXPECT_EQ(tops, (std::vector<pid_t>{10, 13, 14, 20, 30}));
}

TEST(InstallLocation, IsTheProgramsOwnFolderUnlessThatFolderIsShared) {
  // The first two programs sit in a folder of their own, which is the answer. The others sit in
  // folders that many programs share, so the file itself is the answer: /usr/bin would name far
  // more than gedit. /app is the edge case whose folder is the root.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/opt/google/chrome/chrome", "/opt/google/chrome"},
      {"/usr/lib/firefox-esr/firefox-esr", "/usr/lib/firefox-esr"},
      {"/usr/bin/gedit", "/usr/bin/gedit"},
      {"/usr/local/sbin/tool", "/usr/local/sbin/tool"},
      {"/usr/libexec/gnome-terminal-server", "/usr/libexec/gnome-terminal-server"},
      {"/usr/lib/x86_64-linux-gnu/agent", "/usr/lib/x86_64-linux-gnu/agent"},
      {"/usr/games/sol", "/usr/games/sol"},
      {"/home/u/.local/bin/tool", "/home/u/.local/bin/tool"},
      {"/app", "/app"},
  };
  for (const auto& [executable, location] : cases) EXPECT_EQ(installLocation(executable), location) << executable;
}

// Children started in a process group of their own, all killed at the end.
class ProcessGroups {
 public:
  ~ProcessGroups() {
    // A negative pid signals the whole group, so helpers started by a shell die with it. This
    // works because start() makes the child's pid its group id. waitpid collects the leader alone,
    // as deeper processes are not children of the test.
    for (const pid_t pid : leaders_) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // Runs args[0] as a path, without a PATH search, and returns the child's pid. The environment is
  // built from nothing but PATH and the given entries, so launcher variables set for the test run
  // itself cannot reach the child and change how it is listed.
  pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& environment = {}) {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // The pointers borrow the strings in env, so they are taken once env is complete: a later
    // insert could move the strings and leave the pointers dangling. posix_spawn needs the null
    // entry at the end of both lists.
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid, which the destructor relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, args[0].c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error number. Throwing before the push keeps the -1 out of leaders_,
    // where the destructor would turn it into a kill of pid 1.
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    leaders_.push_back(pid);
    return pid;
  }

 private:
  std::vector<pid_t> leaders_;
};

// Finds direct children by reading the parent field of every process in /proc; grandchildren are
// not included. A process that ends during the scan leaves an empty text and is skipped.
std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program name in parentheses may itself hold a closing one, so the last one in the line
    // ends it. From "12 (sh) S 7 ..." the text after it is "S 7 ...", which gives state S and
    // parent 7.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    fields >> state >> ppid;
    if (ppid == parent) children.push_back(std::stoi(name));
  }
  return children;
}

// Polls every 10 ms for up to 30 s and returns as soon as the condition holds, so a long limit
// costs time only when something fails. The steady clock keeps changes of the system time out of
// it.
template <typename Condition>
bool waitFor(Condition condition) {
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

void write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  // The temporary stream is closed at the end of the statement, so the file is complete when the
  // function returns.
  std::ofstream(path) << text;
}

std::string copyProgram(const std::string& from, const std::string& to) {
  fs::create_directories(fs::path(to).parent_path());
  fs::copy_file(from, to);
  ::chmod(to.c_str(), 0755);
  // The canonical path is what /proc shows as the executable, so runs() can compare the two
  // directly even if the scratch folder is reached through a link.
  return fs::canonical(to);
}

// The process has reached the program (launchers exec into it).
bool runs(pid_t pid, const std::string& program) {
  std::error_code error;
  // For a process that is gone the link cannot be read; the error is swallowed and the empty path
  // matches no program.
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == program;
}

// The pointer leads into apps and is valid as long as that vector lives unchanged. Null means the
// pid is not listed.
const WorkspaceApplication* find(const std::vector<WorkspaceApplication>& apps, pid_t pid) {
  const auto it = std::find_if(apps.begin(), apps.end(), [pid](const auto& a) { return a.pid == pid; });
  return it == apps.end() ? nullptr : &*it;
}

class WorkspaceTest : public ::testing::Test {
 protected:
  WorkspaceTest() {
    // The player is a shell of its own, so it can start more of itself.
    player_ = copyProgram("/bin/sh", dir_ / "opt/player/player");
    playerHelper_ = copyProgram(CORVANE_TEST_APP_BINARY, dir_ / "opt/player/player-helper");
    editor_ = copyProgram(CORVANE_TEST_APP_BINARY, dir_ / "opt/editor/editor-bin");
    agent_ = copyProgram(CORVANE_TEST_APP_BINARY, dir_ / "opt/agent/agent");
    // No entry names this program, so it stands for a process that is not an application.
    plain_ = copyProgram(CORVANE_TEST_APP_BINARY, dir_ / "opt/plain/plain");
    write(applications() + "/org.example.Player.desktop",
          "[Desktop Entry]\nType=Application\nName=Player\nName[ru]=Проигрыватель\nIcon=org.example.Player\n"
          "Exec=" + escapeStringValue(quoteExecArgument(player_)) + " %U\n");
    // The editor's entry runs a wrapper: its process is known by the
    // launcher's variables only.
    editorEntry_ = applications() + "/org.example.Editor.desktop";
    write(editorEntry_, "[Desktop Entry]\nType=Application\nName=Editor\nExec=/nonexistent/editor-wrapper\n");
    agentEntry_ = applications() + "/org.example.Agent.desktop";
    // NoDisplay is what makes the listing call this one an accessory.
    write(agentEntry_, "[Desktop Entry]\nType=Application\nName=Agent\nNoDisplay=true\nExec=" + agent_ + "\n");
  }

  std::string applications() const { return dir_ / "share/applications"; }
  // Started as a desktop launcher starts an entry: the variables name the
  // entry and the process itself.
  pid_t launchFromEntry(const std::string& entry, const std::string& program) {
    // $$ is the shell's pid, and exec keeps it through env and into the program, so the variable
    // names the final process. Without exec the program would get a pid of its own that differs
    // from both the variable and the returned pid. Both paths go between single quotes and must
    // not contain one.
    return groups_.start({"/bin/sh", "-c",
                          "exec env GIO_LAUNCHED_DESKTOP_FILE_PID=$$ GIO_LAUNCHED_DESKTOP_FILE='" + entry + "' '" +
                              program + "'"});
  }

  ScratchDir dir_;
  // Declared after dir_ and therefore destroyed first: the processes are killed before the folder
  // they run from is given up.
  ProcessGroups groups_;
  std::string player_, playerHelper_, editor_, agent_, plain_, editorEntry_, agentEntry_;
};

TEST_F(WorkspaceTest, FindsApplicationsByTheirEntryAndListsEachTreeOnce) {
  // The player: itself, a second player process below it (running a
  // helper), and a helper of its own.
  // (A shell runs the last command of its script in its own place, so the
  // second player gets one more.)
  const pid_t player = groups_.start(
      {player_, "-c", "'" + player_ + "' -c '" + playerHelper_ + "; exit 0' & '" + playerHelper_ + "' & wait"});
  const pid_t editor = launchFromEntry(editorEntry_, editor_);
  const pid_t agent = launchFromEntry(agentEntry_, agent_);
  const pid_t plain = groups_.start({plain_});
  // The two are the second player and the player's own helper. The second player's helper is a
  // grandchild and is not counted.
  ASSERT_TRUE(waitFor([&] { return childrenOf(player).size() == 2; }));
  // Both pids exist from the start but belong to /bin/sh until the exec, so a pid alone does not
  // show that the program is there.
  ASSERT_TRUE(waitFor([&] { return runs(editor, editor_) && runs(agent, agent_); }));

  DesktopWorkspaceApplications workspace("ru", {applications()});
  const auto apps = workspace.runningApplications();

  const WorkspaceApplication* listedPlayer = find(apps, player);
  ASSERT_NE(listedPlayer, nullptr);
  EXPECT_EQ(listedPlayer->localizedName, "Проигрыватель");
  EXPECT_EQ(listedPlayer->bundleIdentifier, "org.example.Player");
  EXPECT_EQ(listedPlayer->bundlePath, fs::path(player_).parent_path().string());
  EXPECT_EQ(listedPlayer->iconName, "org.example.Player");
  EXPECT_EQ(listedPlayer->activationPolicy, ActivationPolicy::regular);
  EXPECT_NE(listedPlayer->pidfd, nullptr);
  // One player, however many processes it runs.
  EXPECT_EQ(std::count_if(apps.begin(), apps.end(),
                          [](const auto& a) { return a.bundleIdentifier == "org.example.Player"; }),
            1);

  const WorkspaceApplication* listedEditor = find(apps, editor);
  ASSERT_NE(listedEditor, nullptr);
  // This entry has no Russian name, so the plain Name is used although the workspace was made for
  // "ru".
  EXPECT_EQ(listedEditor->localizedName, "Editor");
  EXPECT_EQ(listedEditor->activationPolicy, ActivationPolicy::regular);

  const WorkspaceApplication* listedAgent = find(apps, agent);
  ASSERT_NE(listedAgent, nullptr);
  EXPECT_EQ(listedAgent->activationPolicy, ActivationPolicy::accessory);

  // It has no entry, no launcher variables and no bundle, so nothing makes it an application.
  EXPECT_EQ(find(apps, plain), nullptr);
}

TEST_F(WorkspaceTest, BundlesSayTheirOwnNameIdentifierAndPolicy) {
  const std::string bundle = dir_ / "Applications/Notes.app";
  const std::string program = copyProgram(CORVANE_TEST_APP_BINARY, bundle + "/Contents/MacOS/Notes");
  write(bundle + "/Contents/Info.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>CFBundleIdentifier</key><string>org.example.notes</string>"
        "<key>CFBundleName</key><string>Notes</string>"
        "<key>LSUIElement</key><true/></dict></plist>\n");
  const pid_t notes = groups_.start({program});
  // This program is started directly, with no shell before it, so there is no other executable to
  // wait past.
  ASSERT_TRUE(waitFor([&] { return fs::exists("/proc/" + std::to_string(notes) + "/exe"); }));

  DesktopWorkspaceApplications workspace("en", {applications()});
  const auto apps = workspace.runningApplications();
  const WorkspaceApplication* listed = find(apps, notes);
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->localizedName, "Notes");
  EXPECT_EQ(listed->bundleIdentifier, "org.example.notes");
  EXPECT_EQ(listed->bundlePath, fs::canonical(bundle).string());
  // The policy follows from LSUIElement in the property list; no desktop entry is involved.
  EXPECT_EQ(listed->activationPolicy, ActivationPolicy::accessory);
}

// The main-application check scans with no entry folders at all: the
// launcher's note and bundles must still name what runs, and a bundle stays
// the bundle's whatever launched it.
TEST_F(WorkspaceTest, WithoutEntryFoldersTheLauncherNoteAndBundlesStillName) {
  const std::string bundle = dir_ / "Applications/Notes.app";
  const std::string program = copyProgram(CORVANE_TEST_APP_BINARY, bundle + "/Contents/MacOS/Notes");
  write(bundle + "/Contents/Info.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>CFBundleIdentifier</key><string>org.example.notes</string></dict></plist>\n");
  const pid_t editor = launchFromEntry(editorEntry_, editor_);
  // The note names the editor's entry although the program is inside a bundle. The bundle's
  // identifier must win over the note.
  const pid_t notes = launchFromEntry(editorEntry_, program);
  ASSERT_TRUE(waitFor([&] { return runs(editor, editor_) && runs(notes, program); }));

  DesktopWorkspaceApplications workspace("en", {});
  const auto apps = workspace.runningApplications();
  const WorkspaceApplication* listedEditor = find(apps, editor);
  ASSERT_NE(listedEditor, nullptr);
  // The identifier is the entry's file name without ".desktop", taken from the launcher's variable
  // because no folder was given to search.
  EXPECT_EQ(listedEditor->bundleIdentifier, "org.example.Editor");
  const WorkspaceApplication* listedNotes = find(apps, notes);
  ASSERT_NE(listedNotes, nullptr);
  EXPECT_EQ(listedNotes->bundleIdentifier, "org.example.notes");
  EXPECT_EQ(listedNotes->bundlePath, fs::canonical(bundle).string());
}

TEST_F(WorkspaceTest, TerminateAsksThePinnedProcessOnly) {
  const pid_t editor = launchFromEntry(editorEntry_, editor_);
  ASSERT_TRUE(waitFor([&] { return runs(editor, editor_); }));
  DesktopWorkspaceApplications workspace("en", {applications()});
  const auto apps = workspace.runningApplications();
  const WorkspaceApplication* listed = find(apps, editor);
  ASSERT_NE(listed, nullptr);
  EXPECT_TRUE(workspace.terminate(*listed));
  int status = 0;
  // Until it is reaped, a killed child remains as a zombie that can still be signalled. The second
  // terminate is refused because this wait has come first.
  ASSERT_EQ(::waitpid(editor, &status, 0), editor);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  // Reaped: the pinned process is gone for good, whatever gets its id.
  EXPECT_FALSE(workspace.terminate(*listed));
  WorkspaceApplication unpinned = *listed;
  // The pin is dropped in the copy. The pid is still filled in, but without a pidfd the request is
  // refused.
  unpinned.pidfd.reset();
  EXPECT_FALSE(workspace.terminate(unpinned));
}

}  // namespace
}  // namespace corvane::platform
