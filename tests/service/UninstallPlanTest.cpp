// Uninstall plans on a fixture home: real bundles, real leftovers, real
// running application processes and a real Trash folder.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>

#include "platform/data/Unicode.h"
#include "platform/user/ConfigurationStrings.h"
#include "platform/apps/RunningApplications.h"
#include "platform/codesign/SignedManifestCodeSigning.h"
#include "service/DeletionServiceFixture.h"
#include "service/UninstallPlan.h"
#include "support/SigningFixture.h"

namespace corvane::service {
namespace {

namespace fs = std::filesystem;
using testing::exists;
using testing::writeFile;
using Strings = std::vector<std::string>;

// The per-user temporary folder of the fixture; no cache folder.
class FixtureTemporaryFolder final : public platform::ConfigurationStrings {
 public:
  explicit FixtureTemporaryFolder(std::string folder) : folder_(std::move(folder) + "/") {}
  std::size_t read(int name, char* buffer, std::size_t size) const override {
    if (name != platform::kDarwinUserTempDirectoryName) return 0;
    std::memcpy(buffer, folder_.c_str(), std::min(size, folder_.size() + 1));
    return folder_.size() + 1;
  }

 private:
  std::string folder_;
};

std::string guardRefusal(const std::string& path) {
  return path + ": Not deleted (outside app data locations): " + path + " [Corvane.UninstallGuard:1200]";
}

bool logged(const Strings& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), "[CorvaneHelper] " + line) != lines.end();
}

// No running applications. Asked right before each leftover of an
// application that stays is trashed (after the list of all, which comes
// before the rules), it first runs `swap` once: the moment between the rules
// and the act.
class SwapBeforeTheAct final : public platform::RunningApplications {
 public:
  std::function<void()> swap;

  std::vector<platform::RunningApplication> all() override {
    armed_ = true;
    return {};
  }
  std::vector<platform::RunningApplication> withBundleIdentifier(const std::string&) override {
    if (armed_ && swap) std::exchange(swap, nullptr)();
    return {};
  }
  std::optional<platform::RunningApplication> withProcessIdentifier(pid_t) override { return std::nullopt; }
  bool terminate(const platform::RunningApplication&) override { return false; }
  bool forceTerminate(const platform::RunningApplication&) override { return false; }

 private:
  bool armed_ = false;
};

class UninstallPlanTest : public DeletionServiceTest {
 protected:
  UninstallPlanTest() {
    testing::fs::create_directories(temporaryFolder);
    app = home + "/Apps/Acme Writer.app";
    executable = testing::makeBundle(app, "com.acme.writer");
  }

  DeletionResult plan(const Strings& leftovers, const Strings& temporary = {}, bool moveToTrash = false,
                      std::optional<std::string> bundleId = std::nullopt, bool removeApp = true) {
    return uninstall().deleteUninstallPlan(app, leftovers, temporary, moveToTrash, bundleId, removeApp);
  }
  DeletionResult cleanup(const Strings& leftovers, const Strings& temporary = {}) {
    return plan(leftovers, temporary, false, identifier, false);
  }
  DeletionResult cleanup(const Strings& leftovers, const Strings& temporary, std::optional<std::string> bundleId) {
    return plan(leftovers, temporary, false, std::move(bundleId), false);
  }
  std::string lib(const std::string& relative) const { return home + "/Library/" + relative; }
  // Running processes are seen machine-wide: tests that run or count
  // instances give their application an identifier of its own.
  void useOwnIdentifier(const std::string& identifier) {
    this->identifier = identifier;
    app = home + "/Apps/" + identifier + ".app";
    executable = testing::makeBundle(app, identifier);
  }

  // A bundle whose temporary files may be deleted: the one identifier and
  // team the temporary-file rules know, signed for the test.
  std::string signedTemporaryFileOwner(const std::string& where) {
    fs::create_directories(where + "/Contents/MacOS");
    writeFile(where + "/Contents/Info.plist", testing::xmlInfoPlist("<string>com.openai.codex</string><key>CFBundleExecutable</key><string>main</string>"));
    testing::SigningFixture::writeFile(where + "/Contents/MacOS/main", "program", 0755);
    signer.sign(where, "com.openai.codex");
    return where;
  }

  // The plans over the fixture's deletion, which they act with; they see
  // the same homes and running applications.
  UninstallService& uninstall() {
    if (!uninstall_)
      uninstall_.emplace(service(), UninstallService::Environment{environment.homes, environment.runningApplications,
                                                                  &signing, &strings});
    return *uninstall_;
  }

  testing::SigningFixture signer{"2DC432GLL2"};
  std::string temporaryFolder = scratch / "tmp";
  FixtureTemporaryFolder strings{temporaryFolder};
  platform::SignedManifestCodeSigning signing{signer.trustedSignersPath()};
  std::string identifier = "com.acme.writer";
  std::string app;
  std::string executable;

 private:
  std::optional<UninstallService> uninstall_;
};

TEST_F(UninstallPlanTest, RemovesTheAppThenItsApprovedLeftovers) {
  writeFile(lib("Caches/com.acme.writer/cache.db"), std::string(20000, 'x'));
  writeFile(lib("Preferences/com.acme.writer.plist"));
  writeFile(home + "/Documents/notes.txt");
  ASSERT_EQ(::symlink(app.c_str(), (scratch / "link.app").c_str()), 0);

  const auto result = plan({lib("Caches/com.acme.writer"), app + "/", scratch / "link.app",
                            lib("Preferences/com.acme.writer.plist"), home + "/Documents/notes.txt",
                            lib("Logs/com.acme.writer")});

  // The application and every leftover equal to it (a link included) go
  // first; a missing approved leftover is already gone; the rest stays.
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.deletedPaths, (Strings{app, lib("Logs/com.acme.writer"), lib("Caches/com.acme.writer"),
                                          lib("Preferences/com.acme.writer.plist")}));
  EXPECT_EQ(result.errors, Strings{home + "/Documents/notes.txt: Not deleted (outside app data locations): " + home +
                                   "/Documents/notes.txt [Corvane.UninstallGuard:1200]"});
  EXPECT_GT(result.freedSpace, 20000);
  EXPECT_FALSE(exists(app));
  EXPECT_FALSE(exists(lib("Caches/com.acme.writer")));
  EXPECT_TRUE(exists(home + "/Documents/notes.txt"));
  const auto lines = processLog.lines();
  EXPECT_TRUE(logged(lines, "deleteUninstallPlan app=" + app + " leftovers=6 moveToTrash=no"));
  EXPECT_TRUE(logged(lines, "deleteUninstallPlan guard refused " + home + "/Documents/notes.txt"));
  EXPECT_TRUE(logged(lines, "deleteUninstallPlan done: deleted=4 (already gone 1) errors=1 freed=" +
                                std::to_string(result.freedSpace)));
}

TEST_F(UninstallPlanTest, AnAppAlreadyGoneCountsAsRemoved) {
  fs::remove_all(app);
  writeFile(lib("Caches/com.acme.writer/a"));
  const auto result = plan({lib("Caches/com.acme.writer")}, {}, false, "com.acme.writer");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.deletedPaths, (Strings{app, lib("Caches/com.acme.writer")}));
  EXPECT_TRUE(result.errors.empty());
  EXPECT_FALSE(exists(lib("Caches/com.acme.writer")));
}

TEST_F(UninstallPlanTest, EarlyAnswersTouchNothingAfterTheApp) {
  writeFile(lib("Caches/com.acme.writer/a"));
  const std::string leftover = lib("Caches/com.acme.writer");
  const std::string temporary = temporaryFolder + "/.com.acme.writer.AbC123";
  writeFile(temporary);

  // A refused application path ends the call at once.
  for (const std::string& path : {std::string("Acme.app"), home + "/Apps/Acme", home + "/Library"}) {
    const auto result = uninstall().deleteUninstallPlan(path, {leftover}, {temporary}, false, "com.acme.writer", true);
    EXPECT_FALSE(result.ok) << path;
    ASSERT_EQ(result.errors.size(), 1u) << path;
    EXPECT_TRUE(result.errors[0].starts_with(path + ": Not deleted (")) << result.errors[0];
    EXPECT_TRUE(result.errors[0].ends_with("[CorvaneHelper.DeletionSafety:1400]")) << result.errors[0];
    EXPECT_TRUE(logged(processLog.lines(), "deleteUninstallPlan refused app path " + path));
  }

  // An application inside the Trash cannot be moved there: nothing else is
  // touched and every path says so.
  const std::string trashed = locations.trash + "/files/Acme Writer.app";
  testing::makeBundle(trashed, "com.acme.writer");
  const auto notRemoved =
      uninstall().deleteUninstallPlan(trashed, {leftover}, {temporary, temporary}, true, std::nullopt, true);
  EXPECT_FALSE(notRemoved.ok);
  EXPECT_TRUE(notRemoved.deletedPaths.empty());
  ASSERT_EQ(notRemoved.errors.size(), 4u);
  EXPECT_TRUE(notRemoved.errors[0].starts_with(trashed + ": Not moved to Trash (")) << notRemoved.errors[0];
  const std::string untouched = " — not touched: the app was not removed [Corvane.Uninstall:1300]";
  EXPECT_EQ(Strings(notRemoved.errors.begin() + 1, notRemoved.errors.end()),
            (Strings{leftover + untouched, temporary + untouched, temporary + untouched}));
  EXPECT_TRUE(logged(processLog.lines(), "deleteUninstallPlan app failed — leftovers untouched (1)"));

  // Without any identifier the application goes and its leftovers stay.
  const std::string anonymous = home + "/Apps/Anonymous.app";
  writeFile(anonymous + "/Contents/MacOS/x");
  const auto unknown = uninstall().deleteUninstallPlan(anonymous, {leftover}, {temporary}, false, std::nullopt, true);
  EXPECT_TRUE(unknown.ok);
  EXPECT_EQ(unknown.deletedPaths, Strings{anonymous});
  const std::string unknownSuffix = " — not touched: the app's bundle id is unknown [CorvaneHelper.Delete:1008]";
  EXPECT_EQ(unknown.errors, (Strings{leftover + unknownSuffix, temporary + unknownSuffix}));
  EXPECT_TRUE(exists(leftover));
  EXPECT_TRUE(exists(temporary));
}

// Without a home folder from the user database neither plan can judge a
// path: every path it names is refused as a permission failure and nothing
// is touched.
TEST_F(UninstallPlanTest, WithoutAHomeFromTheUserDatabaseEveryPathIsRefused) {
  homes.lookupError = ENOENT;
  const std::string leftover = lib("Caches/com.acme.writer");
  const std::string temporary = temporaryFolder + "/.com.acme.writer.AbC123";
  writeFile(leftover + "/a");
  writeFile(temporary);
  const auto refused = [](const std::string& path) {
    return path + ": " + platform::repairUtf8(platform::fileWriteError(EACCES, path).taggedDescription());
  };
  const auto removal = plan({leftover}, {temporary}, true, identifier);
  EXPECT_FALSE(removal.ok);
  EXPECT_TRUE(removal.deletedPaths.empty());
  EXPECT_EQ(removal.errors, (Strings{refused(app), refused(leftover), refused(temporary)}));
  const auto staying = cleanup({leftover}, {temporary});
  EXPECT_FALSE(staying.ok);
  EXPECT_TRUE(staying.deletedPaths.empty());
  EXPECT_EQ(staying.errors, (Strings{refused(leftover), refused(temporary)}));
  EXPECT_TRUE(exists(executable));
  EXPECT_TRUE(exists(leftover + "/a"));
  EXPECT_TRUE(exists(temporary));
  EXPECT_TRUE(logged(processLog.lines(), "The user database gave no home folder for user id " +
                                             std::to_string(::getuid()) +
                                             " (getpwuid_r result code 2): every deletion of this request is refused"));
}

// A plan asks the user database once: its own rules and the deletions it
// asks for judge against the same home folder.
TEST_F(UninstallPlanTest, APlanAsksTheUserDatabaseOnce) {
  writeFile(lib("Caches/com.acme.writer/cache.db"));
  homes.failFrom = 2;
  const auto result = plan({lib("Caches/com.acme.writer")}, {}, true, identifier);
  EXPECT_EQ(homes.lookups, 1);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.deletedPaths, (Strings{app, lib("Caches/com.acme.writer")}));
  EXPECT_TRUE(result.errors.empty()) << result.errors[0];
}

TEST_F(UninstallPlanTest, CleanupRefusesEveryPathUnlessTheAppIsExactlyTheNamedOne) {
  writeFile(lib("Caches/com.acme.writer/a"));
  const Strings leftovers{lib("Caches/com.acme.writer"), lib("Caches/com.acme.writer")};
  const Strings temporary{temporaryFolder + "/.com.acme.writer.AbC123"};
  for (const std::optional<std::string>& bundleId :
       {std::optional<std::string>(), std::optional<std::string>("com.acme.other"), std::optional<std::string>("")}) {
    const auto result = cleanup(leftovers, temporary, bundleId);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.deletedPaths.empty());
    EXPECT_EQ(result.errors, (Strings{guardRefusal(leftovers[0]), guardRefusal(leftovers[1]), guardRefusal(temporary[0])}));
  }
  EXPECT_TRUE(exists(lib("Caches/com.acme.writer/a")));
  EXPECT_TRUE(exists(app));

  // Nothing to clean: ok is false and the app stays.
  const auto nothing = cleanup({});
  EXPECT_EQ(nothing.ok, false);
  EXPECT_TRUE(nothing.deletedPaths.empty() && nothing.errors.empty());
  EXPECT_TRUE(logged(processLog.lines(), "deleteUninstallPlan done: app-only freed=0"));
  EXPECT_TRUE(exists(app));
}

TEST_F(UninstallPlanTest, CleanupTrashesOnlyWhatTheStayingAppProvablyOwns) {
  useOwnIdentifier("com.acme.solewriter");
  testing::makeBundle(home + "/Applications/Other Tool.app", "com.other.tool");
  writeFile(lib("Caches/com.acme.solewriter/a"), std::string(5000, 'x'));
  writeFile(lib("Caches/com.other.tool/a"));
  writeFile(scratch / "elsewhere/com.acme.solewriter/a");
  fs::create_directories(lib("Logs"));
  ASSERT_EQ(::symlink((scratch / "elsewhere/com.acme.solewriter").c_str(), lib("Logs/com.acme.solewriter").c_str()), 0);

  const auto result = cleanup({lib("Caches/com.acme.solewriter"), lib("Caches/com.other.tool"), lib("Logs/com.acme.solewriter"),
                               "Library/Caches/com.acme.solewriter"});

  // Through the Trash although the plan did not ask for it.
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.deletedPaths, Strings{lib("Caches/com.acme.solewriter")});
  EXPECT_EQ(result.errors, (Strings{guardRefusal(lib("Caches/com.other.tool")), guardRefusal(lib("Logs/com.acme.solewriter")),
                                    guardRefusal("Library/Caches/com.acme.solewriter")}));
  EXPECT_EQ(testing::listNames(trashFiles()), Strings{"com.acme.solewriter"});
  EXPECT_TRUE(exists(app));
  EXPECT_TRUE(exists(lib("Caches/com.other.tool/a")));
  EXPECT_TRUE(exists(scratch / "elsewhere/com.acme.solewriter/a"));
}

// The rules walked the leftover's folders without links; the act goes
// through those folders. Once "Caches" has moved away and a link to "Logs"
// took its name, the leftover is where the moved folder is, which the rules
// refuse; the same name in "Logs" is never reached.
TEST_F(UninstallPlanTest, CleanupActsThroughTheFoldersItsLinkTestWalked) {
  useOwnIdentifier("com.acme.heldwriter");
  writeFile(lib("Caches/com.acme.heldwriter/a"));
  writeFile(lib("Logs/com.acme.heldwriter/kept"));
  SwapBeforeTheAct applications;
  applications.swap = [&] {
    fs::rename(lib("Caches"), lib("Caches.moved"));
    fs::create_directory_symlink(lib("Logs"), lib("Caches"));
  };
  environment.runningApplications = &applications;

  const auto result = cleanup({lib("Caches/com.acme.heldwriter")});
  EXPECT_FALSE(applications.swap) << "the swap ran";
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.deletedPaths.empty());
  EXPECT_EQ(result.errors, Strings{guardRefusal(lib("Caches/com.acme.heldwriter"))});
  EXPECT_TRUE(exists(lib("Logs/com.acme.heldwriter/kept")));
  EXPECT_TRUE(exists(lib("Caches.moved/com.acme.heldwriter/a")));
}

TEST_F(UninstallPlanTest, CleanupLeavesEverythingWhileTheAppRuns) {
  useOwnIdentifier("com.acme.busywriter");
  writeFile(lib("Caches/com.acme.busywriter/a"));
  const std::string temporary = temporaryFolder + "/.com.acme.busywriter.AbC123";
  writeFile(temporary);
  testing::FakeApp running(executable);

  const auto result = cleanup({lib("Caches/com.acme.busywriter")}, {temporary});
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.deletedPaths.empty());
  EXPECT_EQ(result.errors,
            (Strings{temporary + ": The operation couldn\u2019t be completed. (CorvaneHelper.Delete error 1001.) "
                                 "[CorvaneHelper.Delete:1001]",
                     lib("Caches/com.acme.busywriter") + ": app still running [CorvaneHelper.Delete:1001]"}));
  EXPECT_TRUE(exists(lib("Caches/com.acme.busywriter/a")));
  EXPECT_TRUE(exists(temporary));
  EXPECT_FALSE(running.ended());  // never asked to quit
}

TEST_F(UninstallPlanTest, AllInstancesTerminatedFollowsTheRealProcesses) {
  useOwnIdentifier("com.acme.countedwriter");
  EXPECT_TRUE(allInstancesTerminated({}));
  testing::FakeApp first(executable);
  testing::FakeApp second(executable);
  auto instances = platform::systemRunningApplications().withBundleIdentifier("com.acme.countedwriter");
  ASSERT_EQ(instances.size(), 2u);
  EXPECT_FALSE(allInstancesTerminated(instances));
  ::kill(first.pid(), SIGKILL);
  first.reap();
  EXPECT_FALSE(allInstancesTerminated(instances));
  ::kill(second.pid(), SIGKILL);
  second.reap();
  EXPECT_TRUE(allInstancesTerminated(instances));
  // An instance that was never pinned cannot be proved gone.
  EXPECT_FALSE(allInstancesTerminated({platform::RunningApplication{}}));
}

TEST_F(UninstallPlanTest, TemporaryFilesGoOnceInTextOrderWhenTheSignedAppIsTheOnlyCopy) {
  app = signedTemporaryFileOwner(home + "/Apps/Codex.app");
  const std::string b = temporaryFolder + "/.com.openai.codex.BBBBBB";
  const std::string a = temporaryFolder + "/.com.openai.codex.AAAAAA";
  writeFile(a, std::string(3000, 'a'));
  writeFile(b, "b");
  const std::string foreign = temporaryFolder + "/.com.openai.codex.toolong1";
  writeFile(foreign);

  const std::int64_t temporaryBytes = testing::allocatedBytes(a) + testing::allocatedBytes(b);
  const auto result = plan({}, {b, a, b, "relative", foreign});
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.deletedPaths, (Strings{app, a, b}));
  ASSERT_EQ(result.errors.size(), 2u) << ::testing::PrintToString(result.errors);
  // A refusal of the rules keeps its own tag, once.
  EXPECT_EQ(result.errors[0], guardRefusal(foreign));
  EXPECT_EQ(result.errors[1], "relative: Not deleted (not an absolute path) [CorvaneHelper.DeletionSafety:1400]");
  EXPECT_FALSE(exists(a));
  EXPECT_FALSE(exists(b));
  EXPECT_TRUE(exists(foreign));
  // The answer counts the temporary files' bytes; the summary line does not.
  EXPECT_TRUE(logged(processLog.lines(), "deleteUninstallPlan done: deleted=1 (already gone 0) errors=2 freed=" +
                                             std::to_string(result.freedSpace - temporaryBytes)));
}

TEST_F(UninstallPlanTest, AnotherInstalledCopyKeepsEveryTemporaryFile) {
  app = signedTemporaryFileOwner(home + "/Apps/Codex.app");
  signedTemporaryFileOwner(home + "/Applications/Codex.app");
  const std::string file = temporaryFolder + "/.com.openai.codex.AAAAAA";
  writeFile(file);

  const auto result = plan({}, {file});
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.deletedPaths, Strings{app});
  EXPECT_EQ(result.errors, Strings{guardRefusal(file)});
  EXPECT_TRUE(exists(file));
}

}  // namespace
}  // namespace corvane::service
