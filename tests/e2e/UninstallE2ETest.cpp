// The uninstall commands through the real helper, which sees a fixture
// folder as the user's real home: an application with its leftovers, the
// leftovers of a running application that stays, and trashing through the
// file manager, whose scripting tool Linux lacks.
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/DeletionFixtures.h"
#include "support/HelperSandbox.h"

namespace corvane::testing {
namespace {

using nlohmann::json;

// Sends the uninstall, leftover cleanup and trash commands to a helper and checks both its replies
// and what remains on disk. The fixture builds an application bundle outside the home, and a cache
// folder and a document inside it, before the helper starts. The helper sees the fixture home
// under the user's real home path, so every file there has two names: requests and expected
// replies use helperHome(), while checks on disk go through sandbox->home().
class UninstallE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp before the sandbox exists. gtest then does not run the test body
    // either, so the null pointer is not used.
    if (auto why = HelperSandbox::realHomeUnavailableReason()) GTEST_SKIP() << *why;
    HelperSandbox::Options options;
    options.homeIsRealHome = true;
    sandbox = std::make_unique<HelperSandbox>(options);
    app = sandbox->root() + "/Apps/Acme Writer.app";
    executable = makeBundle(app, "com.acme.e2ewriter");
    // The 8000 bytes are the lower bound for the freed space checked after the uninstall.
    writeFile(sandbox->home() + "/Library/Caches/com.acme.e2ewriter/cache.db", std::string(8000, 'x'));
    writeFile(sandbox->home() + "/Documents/keep.txt");
    sandbox->start();
  }

  json send(const json& request) { return json::parse(sandbox->send(request.dump()).out); }
  // The helper's view of a path below the fixture home.
  std::string helperHome(const std::string& relative) const {
    // Takes the home from the user database and not from $HOME, as the fixture home is shown to
    // the helper at that path.
    return std::string(::getpwuid(::getuid())->pw_dir) + "/" + relative;
  }

  std::unique_ptr<HelperSandbox> sandbox;
  std::string app;
  std::string executable;
};

TEST_F(UninstallE2E, CleanupOfARunningAppTouchesNothingThenTheUninstallRemovesAppAndLeftovers) {
  const std::string cache = helperHome("Library/Caches/com.acme.e2ewriter");
  const std::string documents = helperHome("Documents/keep.txt");
  {
    // The inner block ends the life of this object before the uninstall request is sent, so the
    // same application is tested first running and then not.
    FakeApp running(executable);
    const auto cleanup = send({{"command", "cleanupInstalledAppLeftovers"},
                               {"appPath", app},
                               {"bundleId", "com.acme.e2ewriter"},
                               {"leftoverPaths", {cache}}});
    // A refusal because the application runs is still a "success" reply. The failure shows in ok
    // being false and in the error entry for the path.
    EXPECT_EQ(cleanup, json({{"success",
                              {{"deletedPaths", json::array()},
                               {"errors", {cache + ": app still running [CorvaneHelper.Delete:1001]"}},
                               {"freedSpace", 0},
                               {"ok", false}}}}))
        << cleanup;
    EXPECT_FALSE(running.ended());
  }
  EXPECT_TRUE(exists(sandbox->home() + "/Library/Caches/com.acme.e2ewriter/cache.db"));

  // The leftovers mix a valid cache folder, a document that must be refused and the application
  // itself, which must not be reported twice. The number given for temporaryPaths is of the wrong
  // type and does not stop the request.
  const auto reply = send({{"command", "deleteUninstallPlan"},
                           {"appPath", app},
                           {"leftoverPaths", {cache, documents, app}},
                           {"moveToTrash", false},
                           {"temporaryPaths", 7}});
  const auto& success = reply["success"];
  // ok stays true although one leftover was refused, so callers have to read errors as well.
  EXPECT_TRUE(success["ok"].get<bool>()) << reply;
  EXPECT_EQ(success["deletedPaths"], json({app, cache})) << reply;
  EXPECT_EQ(success["errors"], json({documents + ": Not deleted (outside app data locations): " + documents +
                                     " [Corvane.UninstallGuard:1200]"}));
  EXPECT_GT(success["freedSpace"].get<std::int64_t>(), 8000);
  EXPECT_FALSE(exists(app));
  EXPECT_FALSE(exists(sandbox->home() + "/Library/Caches/com.acme.e2ewriter"));
  EXPECT_TRUE(exists(sandbox->home() + "/Documents/keep.txt"));
  // The logged count of 3 is the number of leftovers requested, not the number deleted.
  EXPECT_TRUE(sandbox->helper().waitForLine("[CorvaneHelper] deleteUninstallPlan app=" + app +
                                            " leftovers=3 moveToTrash=no"));
}

TEST_F(UninstallE2E, TrashingThroughTheFileManagerFailsAsAToolThatCannotStart) {
  const std::string bundle = helperHome("Applications/Acme Writer.app");
  makeBundle(sandbox->home() + "/Applications/Acme Writer.app", "com.acme.e2ewriter");
  // The path is sent with a trailing slash, and the expected error and log line name it without
  // one.
  const auto reply = sandbox->send(json({{"command", "trashViaFinder"}, {"path", bundle + "/"}}).dump()).out;
  const auto error = json::parse(reply)["error"].get<std::string>();
  // Start and end of the message are checked and the middle left open, since the reason for the
  // failed start may differ between systems.
  EXPECT_TRUE(error.starts_with(bundle + ": osascript did not start: ")) << reply;
  EXPECT_TRUE(error.ends_with(" [CorvaneHelper.Finder:-1]")) << reply;
  EXPECT_TRUE(exists(sandbox->home() + "/Applications/Acme Writer.app/Contents/Info.plist"));
  EXPECT_TRUE(sandbox->helper().waitForLine("[CorvaneHelper] trashViaFinder failed " + bundle + ": -1 osascript"));

  // This bundle lies in the sandbox's Apps folder and not in Applications. It gets code 1 in place
  // of the -1 above, so it is refused before the tool is tried.
  const auto outside = json::parse(sandbox->send(json({{"command", "trashViaFinder"}, {"path", app}}).dump()).out);
  EXPECT_EQ(outside, json({{"error", app + ": not a safe application bundle in Applications [CorvaneHelper.Finder:1]"}}));
}

TEST_F(UninstallE2E, RowsRequireTheirPath) {
  // Both commands answer with the same text, which names deleteUninstallPlan even for the cleanup
  // command.
  for (const std::string command : {"deleteUninstallPlan", "cleanupInstalledAppLeftovers"})
    for (const json& appPath : {json(), json(""), json(5), json::array({app})}) {
      json request = {{"command", command}, {"leftoverPaths", {helperHome("Library/Caches/com.acme.e2ewriter")}}};
      // A null in the list stands for a request without the member, so the key is left out and not
      // sent as null.
      if (!appPath.is_null()) request["appPath"] = appPath;
      EXPECT_EQ(sandbox->send(request.dump()).out, R"({"error":"deleteUninstallPlan requires appPath"})");
    }
  for (const json& path : {json(), json(""), json(1)}) {
    json request = {{"command", "trashViaFinder"}};
    if (!path.is_null()) request["path"] = path;
    EXPECT_EQ(sandbox->send(request.dump()).out, R"({"error":"trashViaFinder requires path"})");
  }
  // The leftover path in the requests was a valid one, so these checks show that a request without
  // a usable appPath deletes nothing at all.
  EXPECT_TRUE(exists(app));
  EXPECT_TRUE(exists(sandbox->home() + "/Library/Caches/com.acme.e2ewriter/cache.db"));
}

}  // namespace
}  // namespace corvane::testing
