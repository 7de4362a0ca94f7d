// Trashing an application through the file manager's script, with a fake
// script runner that records what it was asked and can move the bundle.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/data/Unicode.h"
#include "platform/apps/RunningApplications.h"
#include "service/DeletionServiceFixture.h"

namespace corvane::service {
namespace {

namespace fs = std::filesystem;
using testing::exists;
using testing::writeFile;

// One instance of the bundle that never leaves.
class StubbornApplications final : public platform::RunningApplications {
 public:
  std::string bundle;
  // Answers with the same process for whatever identifier is asked, so the application still
  // counts as running after each request to quit.
  std::vector<platform::RunningApplication> withBundleIdentifier(const std::string& identifier) override {
    platform::RunningApplication app;
    app.pid = 4242;
    app.bundlePath = bundle;
    app.bundleIdentifier = identifier;
    return {app};
  }
  std::optional<platform::RunningApplication> withProcessIdentifier(pid_t) override { return std::nullopt; }
  // Claims that the request was accepted although the process stays listed, so a caller has to
  // look again instead of relying on the result.
  bool terminate(const platform::RunningApplication&) override {
    ++quitRequests;
    return true;
  }
  bool forceTerminate(const platform::RunningApplication&) override {
    ++quitRequests;
    return true;
  }
  // Counts polite and forced requests together, so zero means that neither kind was made.
  int quitRequests = 0;
};

// Adds to the deletion fixture one valid bundle in the home's Applications folder and a shell
// script in place of osascript. Tests choose the script's behaviour with runner() and learn from
// ran() whether it was started.
class FinderTrashTest : public DeletionServiceTest {
 protected:
  FinderTrashTest() {
    applications = home + "/Applications";
    bundle = applications + "/Acme Writer.app";
    testing::makeBundle(bundle, "com.acme.writer");
  }

  // The fake runner writes its arguments to a file, then runs the body.
  void runner(const std::string& body) {
    const std::string tool = scratch / "osascript";
    // The arguments are recorded before the body runs, so they are there even when the body fails.
    // Each start overwrites the record, which leaves only the latest one.
    writeFile(tool, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + arguments + "'\n" + body + "\n");
    ::chmod(tool.c_str(), 0755);
    environment.tools.osascript = tool;
  }
  // The record is not removed between calls, so one start keeps this true for the rest of the
  // test.
  bool ran() const { return exists(arguments); }

  std::string applications;
  std::string bundle;
  std::string arguments = scratch / "arguments";
};

TEST_F(FinderTrashTest, RefusesAnythingButAnApplicationBundleFolderInApplications) {
  // The script would succeed without moving anything, so a bundle wrongly let through shows in the
  // returned text and in ran().
  runner("exit 0");
  writeFile(applications + "/Plain.app", "not a folder");
  testing::makeBundle(scratch / "Elsewhere/Tool.app", "com.acme.tool");
  ASSERT_EQ(::symlink((scratch / "Elsewhere/Tool.app").c_str(), (applications + "/Linked.app").c_str()), 0);
  fs::create_directories(applications + "/Folder");
  // The kernel goes up from where the link leads, so that is what is judged
  // and reported.
  fs::create_directories(home + "/Desktop/uFinder/sub");
  testing::makeBundle(home + "/Desktop/uFinder/DeskApp.app", "com.acme.desk");
  // Shortening "linkToDesktopSub/../DeskApp.app" as text alone would arrive at this valid bundle
  // and accept it. Following the link first leads to the one on the Desktop, which must be
  // refused.
  testing::makeBundle(applications + "/DeskApp.app", "com.acme.desk");
  ASSERT_EQ(::symlink((home + "/Desktop/uFinder/sub").c_str(), (applications + "/linkToDesktopSub").c_str()), 0);
  // Most cases are reported as they were given, the relative path included. Only the last one is
  // reported under a different path, the place it really leads to.
  const struct {
    std::string path;
    std::string reported;
  } cases[] = {
      {scratch / "Elsewhere/Tool.app", scratch / "Elsewhere/Tool.app"},
      {applications + "/Missing.app", applications + "/Missing.app"},
      {applications + "/Plain.app", applications + "/Plain.app"},
      {applications + "/Linked.app", applications + "/Linked.app"},
      {applications + "/Folder", applications + "/Folder"},
      {applications, applications},
      {"Applications/Acme Writer.app", "Applications/Acme Writer.app"},
      {applications + "/linkToDesktopSub/../DeskApp.app", home + "/Desktop/uFinder/DeskApp.app"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(service().trashViaFinder(c.path),
              c.reported + ": not a safe application bundle in Applications [CorvaneHelper.Finder:1]")
        << c.path;
  // One check after the loop is enough for all the cases, since a start in any of them would have
  // left the record behind.
  EXPECT_FALSE(ran());
  EXPECT_TRUE(exists(scratch / "Elsewhere/Tool.app"));
  EXPECT_TRUE(exists(home + "/Desktop/uFinder/DeskApp.app"));
  EXPECT_TRUE(exists(applications + "/DeskApp.app"));
}

// Without a home folder from the user database nothing tells where the
// user's Applications folder is: refused as a permission failure.
TEST_F(FinderTrashTest, WithoutAHomeFromTheUserDatabaseNothingIsScripted) {
  runner("exit 0");
  // The lookup fails with EIO, yet the answer expected below is a permission error, EACCES, for
  // the bundle.
  homes.lookupError = EIO;
  // The path goes in with a trailing slash and comes back without it, so the report uses the
  // standardised form.
  EXPECT_EQ(service().trashViaFinder(bundle + "/"),
            bundle + ": " + platform::repairUtf8(platform::fileWriteError(EACCES, bundle).taggedDescription()));
  EXPECT_EQ(homes.lookups, 1);
  EXPECT_FALSE(ran());
  EXPECT_TRUE(exists(bundle));
}

TEST_F(FinderTrashTest, ScriptsTheStandardisedPathEscaped) {
  const std::string odd = applications + "/Say \"Hi\" \\ Now.app";
  testing::makeBundle(odd, "com.acme.say");
  // The script removes the bundle itself, playing the part of a successful move. The shell's
  // single quotes keep the double quotes and the backslash literal.
  runner("rm -rf '" + odd + "'");

  EXPECT_EQ(service().trashViaFinder(odd + "/./"), std::nullopt);
  // Two arguments arrive, "-e" and the script. The trailing "/./" is gone, each double quote has
  // gained a backslash and the single backslash has become two.
  EXPECT_EQ(testing::readFile(arguments),
            "-e\ntell application \"Finder\" to delete (POSIX file \"" + applications +
                "/Say \\\"Hi\\\" \\\\ Now.app\" as alias)\n");
  EXPECT_FALSE(exists(odd));
  EXPECT_TRUE(exists(bundle));
  const auto lines = processLog.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[CorvaneHelper] trashViaFinder done: " + odd), lines.end());
}

TEST_F(FinderTrashTest, ReportsTheRunnersFailuresAndABundleLeftInPlace) {
  // The script exits with 1, but the code reported is the -1743 that ends its message in brackets.
  runner("echo 'execution error: Not authorized to send Apple events to Finder. (-1743)' >&2; exit 1");
  EXPECT_EQ(service().trashViaFinder(bundle),
            bundle + ": execution error: Not authorized to send Apple events to Finder. (-1743) "
                     "[CorvaneHelper.Finder:-1743]");
  auto lines = processLog.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[CorvaneHelper] trashViaFinder failed " + bundle +
                          ": -1743 execution error: Not authorized to send Apple events to Finder. (-1743)"),
            lines.end());

  // A runner that exits with 0 while the bundle is still there counts as a failure, so success
  // depends on the bundle being gone.
  runner("exit 0");
  EXPECT_EQ(service().trashViaFinder(bundle), bundle + ": Finder did not move the app [CorvaneHelper.Finder:2]");
  lines = processLog.lines();
  // The log still holds the first run too, so this covers both failures: neither may be recorded
  // as done.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.starts_with("[CorvaneHelper] trashViaFinder done"); }),
            0);

  // Linux has no such scripting tool: the production runner cannot start.
  environment.tools.osascript = scratch / "no-such-runner";
  const auto missing = DeletionService(environment).trashViaFinder(bundle);
  ASSERT_TRUE(missing);
  // Only the start and the end are compared, because the reason between them comes from the
  // system.
  EXPECT_TRUE(missing->starts_with(bundle + ": osascript did not start: ")) << *missing;
  EXPECT_TRUE(missing->ends_with(" [CorvaneHelper.Finder:-1]")) << *missing;
  EXPECT_TRUE(exists(bundle));
}

TEST_F(FinderTrashTest, AnAppThatWillNotQuitIsNeverScripted) {
  runner("exit 0");
  StubbornApplications stubborn;
  stubborn.bundle = bundle;
  environment.runningApplications = &stubborn;
  // The text says that the application is still running and cannot be moved to the trash. It
  // carries the deletion's own code, not one from Finder.
  EXPECT_EQ(service().trashViaFinder(bundle),
            bundle + ": Приложение всё ещё запущено и не может быть перемещено в корзину [CorvaneHelper.Delete:1001]");
  EXPECT_FALSE(ran());
  EXPECT_TRUE(exists(bundle));
}

// A runner that cannot start could never move the bundle: the answer is a
// failed start's, and the running application is not asked to quit.
TEST_F(FinderTrashTest, ARunnerThatCannotStartQuitsNothing) {
  StubbornApplications running;
  running.bundle = bundle;
  environment.runningApplications = &running;
  writeFile(scratch / "not-executable", "#!/bin/sh\nexit 0\n");
  // Three ways to fail a start: no file, a file without the execute permission, and a folder.
  for (const std::string& runner : {scratch / "no-such-runner", scratch / "not-executable", scratch.path()}) {
    environment.tools.osascript = runner;
    DeletionService helper(environment);
    // Running a trivial script first gives the exact failure text for this runner, which the trash
    // call must then repeat with code -1.
    const auto started = helper.runAppleScript("return", 1);
    ASSERT_TRUE(started.message) << runner;
    EXPECT_EQ(helper.trashViaFinder(bundle), bundle + ": " + *started.message + " [CorvaneHelper.Finder:-1]");
    EXPECT_TRUE(started.message->starts_with("osascript did not start: ")) << *started.message;
    // Zero requests shows that the runner is checked before the application is asked to quit; the
    // other order would close it for nothing.
    EXPECT_EQ(running.quitRequests, 0) << runner;
    EXPECT_TRUE(exists(bundle));
  }
}

}  // namespace
}  // namespace corvane::service
