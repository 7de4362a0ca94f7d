/*
 * Checks that an app is asked to quit, then forced, before its bundle is deleted, and that only
 * instances of that very bundle are touched. Most tests put ScriptedApplications in place of the
 * system's list of running apps, so the number of lookups decides when the app is gone, while a
 * recording sleeper and a capturing log sink show the pauses and messages. The fixture must plug
 * these into the environment before service() is first used. The last test leaves the scripted
 * list out and runs two real processes.
 */
#include <gtest/gtest.h>

#include "platform/runtime/Log.h"
#include "platform/apps/RunningApplications.h"
#include "service/DeletionServiceFixture.h"
#include "common/HelperLog.h"

namespace corvane::service {
namespace {

// Instances that leave after a set number of readings; records signals.
class ScriptedApplications final : public platform::RunningApplications {
 public:
  std::vector<platform::RunningApplication> apps;
  // The number of lookups that still find the apps: with 1, the first lookup finds them and the
  // second returns nothing.
  int readingsUntilGone = 0;  // < 0: never gone
  int readings = 0;
  std::vector<std::string> signals;

  std::vector<platform::RunningApplication> withBundleIdentifier(const std::string& identifier) override {
    ++readings;
    // Lookups are counted over the whole test, whatever identifier they ask for, so a second call
    // into the service goes on from the count the first one left.
    if (readingsUntilGone >= 0 && readings > readingsUntilGone) return {};
    std::vector<platform::RunningApplication> found;
    for (const auto& app : apps)
      if (app.bundleIdentifier == identifier) found.push_back(app);
    return found;
  }
  std::optional<platform::RunningApplication> withProcessIdentifier(pid_t) override { return std::nullopt; }
  bool terminate(const platform::RunningApplication& app) override {
    // Dereferences the path unchecked, so every scripted app needs a bundlePath.
    signals.push_back("term " + *app.bundlePath);
    return true;
  }
  bool forceTerminate(const platform::RunningApplication& app) override {
    signals.push_back("kill " + *app.bundlePath);
    return true;
  }
};

// Scripts two instances with the same pid and identifier, so the bundle path is all that tells the
// one to quit from the one to spare.
class QuitAppBeforeDelete : public DeletionServiceTest {
 protected:
  QuitAppBeforeDelete() {
    bundle = home + "/Apps/Mail.app";
    testing::writeFile(bundle + "/Contents/Info.plist", testing::xmlInfoPlist("<string>com.example.mail</string>"));
    platform::RunningApplication app;
    app.pid = 4242;
    app.bundlePath = bundle;
    app.bundleIdentifier = "com.example.mail";
    platform::RunningApplication elsewhere = app;
    elsewhere.bundlePath = home + "/Other/Mail.app";
    scripted.apps = {app, elsewhere};
    environment.runningApplications = &scripted;
    environment.sleeper = &recorder;
    // The sink outlives a test unless it is put back, so the destructor restores the one returned
    // here.
    previousSink = common::HelperLog::setSink(logs);
  }
  ~QuitAppBeforeDelete() override { common::HelperLog::setSink(previousSink); }

  std::string bundle;
  ScriptedApplications scripted;
  testing::RecordingSleeper recorder;
  std::shared_ptr<platform::CapturingLogSink> logs = std::make_shared<platform::CapturingLogSink>();
  std::shared_ptr<platform::LogSink> previousSink;
};

TEST_F(QuitAppBeforeDelete, ReturnsAtOnceWhenTheAppQuitsOnRequest) {
  scripted.readingsUntilGone = 1;
  EXPECT_TRUE(service().quitAppBeforeDelete(bundle));
  EXPECT_EQ(scripted.signals, std::vector<std::string>{"term " + bundle});  // not the copy elsewhere
  // No pause at all means the check after the request comes before the first wait.
  EXPECT_TRUE(recorder.pauses().empty());
  EXPECT_TRUE(logs->contains(platform::LogLevel::Info, "service",
                             "App running, attempting quit before delete: " + bundle));
}

TEST_F(QuitAppBeforeDelete, ForcesAfterTenPausesWhenThePoliteRequestIsIgnored) {
  scripted.readingsUntilGone = 11;  // the first reading, then ten graceful checks
  // Lookup 1 finds the app, lookups 2 to 11 are the graceful checks with a 200 ms pause after
  // each, and lookup 12, after the kill, finds nothing. That last check needs no pause, which
  // leaves exactly ten.
  EXPECT_TRUE(service().quitAppBeforeDelete(bundle));
  EXPECT_EQ(scripted.signals, (std::vector<std::string>{"term " + bundle, "kill " + bundle}));
  EXPECT_EQ(recorder.pauses(), std::vector<std::chrono::nanoseconds>(10, std::chrono::milliseconds(200)));
}

TEST_F(QuitAppBeforeDelete, FailsWhenTheAppSurvivesBothPhases) {
  scripted.readingsUntilGone = -1;
  const auto quit = service().quitAppBeforeDelete(bundle);
  ASSERT_FALSE(quit);
  EXPECT_TRUE(quit.error().is("CorvaneHelper.Delete", 1001));
  EXPECT_EQ(quit.error().description, "Приложение всё ещё запущено и не может быть перемещено в корзину");
  // Ten pauses for the polite phase and ten more for the forced one.
  EXPECT_EQ(recorder.pauses().size(), 20u);

  // deletePaths reports it for the path and leaves the bundle.
  const auto result = service().deletePaths({bundle}, true, false);
  EXPECT_EQ(result.errors, std::vector<std::string>{bundle + ": Приложение всё ещё запущено и не может быть "
                                                             "перемещено в корзину [CorvaneHelper.Delete:1001]"});
  EXPECT_TRUE(testing::exists(bundle));
}

TEST_F(QuitAppBeforeDelete, LeavesPathsThatAreNoBundlesWithAnIdentifier) {
  // The scripted apps never leave, so a path wrongly taken for their bundle would show up as a
  // signal.
  scripted.readingsUntilGone = -1;
  testing::fs::create_directories(home + "/Apps/NoInfo.app");
  testing::writeFile(home + "/Apps/notes.txt");
  // In turn: a bundle folder without Info.plist, a plain file, a path that does not exist, and a
  // folder inside a real bundle.
  for (const std::string& path : {home + "/Apps/NoInfo.app", home + "/Apps/notes.txt", home + "/Apps/Missing.app",
                                 bundle + "/Contents"})
    EXPECT_TRUE(service().quitAppBeforeDelete(path)) << path;
  EXPECT_TRUE(scripted.signals.empty());
  EXPECT_TRUE(logs->records().empty());
}

TEST_F(QuitAppBeforeDelete, MatchesUpperCaseNamesAndBundlesReachedThroughLinks) {
  const std::string upper = home + "/Apps/MAIL2.APP";
  testing::writeFile(upper + "/Contents/Info.plist", testing::xmlInfoPlist("<string>com.example.mail</string>"));
  ASSERT_EQ(::symlink((home + "/Apps").c_str(), (home + "/AppsLink").c_str()), 0);
  // The running app reports its path through the link while the service is given the direct one,
  // so comparing the two strings would miss it. The expected signal has the link spelling because
  // the fake records the app's own path.
  scripted.apps[0].bundlePath = home + "/AppsLink/MAIL2.APP";
  scripted.readingsUntilGone = 1;
  EXPECT_TRUE(service().quitAppBeforeDelete(upper));
  EXPECT_EQ(scripted.signals, std::vector<std::string>{"term " + home + "/AppsLink/MAIL2.APP"});
}

TEST_F(DeletionServiceTest, QuitsOnlyTheInstanceOfTheGivenBundle) {
  const std::string first = home + "/A/Twin.app";
  const std::string second = home + "/B/Twin.app";
  testing::FakeApp one(testing::makeBundle(first, "com.example.corvane-twin"));
  testing::FakeApp two(testing::makeBundle(second, "com.example.corvane-twin"));
  EXPECT_TRUE(service().quitAppBeforeDelete(first));
  EXPECT_TRUE(one.endsWithin(std::chrono::seconds(5)));
  // Asked only after the first process has ended, when a signal meant for both would have been
  // sent.
  EXPECT_FALSE(two.ended());
}

}  // namespace
}  // namespace corvane::service
