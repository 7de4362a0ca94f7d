/*
 * Checks how a running program is traced back to its bundle and then signalled. The path rule is
 * tested on plain strings, the listing and signals on a real process started from a bundle made
 * for the test.
 */
#include "platform/apps/RunningApplications.h"

#include <gtest/gtest.h>

#include "support/DeletionFixtures.h"

namespace corvane::platform {
namespace {

using testing::ScratchDir;

TEST(RunningApplications, FindsTheBundleOfAnExecutable) {
  EXPECT_EQ(bundlePathOfExecutable("/Applications/Foo.app/Contents/MacOS/Foo"), "/Applications/Foo.app");
  // With nested bundles the innermost one wins, and the ending matches in either case. Below, a
  // bare ".app" has no name, and an executable must lie directly in MacOS.
  EXPECT_EQ(bundlePathOfExecutable("/a/Outer.app/Contents/Helpers/In.APP/Contents/MacOS/In"),
            "/a/Outer.app/Contents/Helpers/In.APP");
  EXPECT_FALSE(bundlePathOfExecutable("/usr/bin/ls"));
  EXPECT_FALSE(bundlePathOfExecutable("/a/Foo/Contents/MacOS/Foo"));
  EXPECT_FALSE(bundlePathOfExecutable("/a/.app/Contents/MacOS/x"));
  EXPECT_FALSE(bundlePathOfExecutable("/a/Foo.app/Contents/MacOS/sub/x"));
}

TEST(RunningApplications, ListsOurBundledProcessesAndSignalsThemThroughPidfds) {
  ScratchDir scratch;
  const std::string bundle = scratch / "Apps/Tool.app";
  testing::FakeApp app(testing::makeBundle(bundle, "com.example.corvane-tool"));

  ProcRunningApplications running;
  auto found = running.withBundleIdentifier("com.example.corvane-tool");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pid, app.pid());
  EXPECT_EQ(found[0].bundlePath, bundle);
  EXPECT_EQ(found[0].activationPolicy, ActivationPolicy::regular);
  EXPECT_TRUE(running.withBundleIdentifier("com.example.other").empty());

  ASSERT_TRUE(running.terminate(found[0]));
  // An ended process keeps its entry in /proc until it is reaped, so this comes before the next
  // listing.
  app.reap();
  EXPECT_TRUE(running.withBundleIdentifier("com.example.corvane-tool").empty());
  // The pidfd still names the ended process, never a new one with its id.
  EXPECT_FALSE(running.forceTerminate(found[0]));
}

}  // namespace
}  // namespace corvane::platform
