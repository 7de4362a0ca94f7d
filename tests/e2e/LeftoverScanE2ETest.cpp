// "scanLeftovers" through the real helper, which sees a fixture folder as
// the user's real home and reads a bundle signed for the test.
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "support/HelperSandbox.h"
#include "support/SigningFixture.h"
#include "support/TestFiles.h"

namespace corvane::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The fixture tree and the signed bundle are complete before the helper starts, and one sandbox
// then serves all requests. The first request fixes the full result for a valid bundle, and the
// later ones vary only the parameters.
TEST(LeftoverScanE2E, ScansTheFixtureHomeAndChecksItsParameters) {
  if (auto why = HelperSandbox::realHomeUnavailableReason()) GTEST_SKIP() << *why;
  HelperSandbox::Options options;
  options.homeIsRealHome = true;
  HelperSandbox sandbox(options);
  // Files are written through the sandbox path, but the expected paths further down use the passwd
  // home. The two name the same folder only because homeIsRealHome is set.
  const std::string fixtureLibrary = sandbox.home() + "/Library";
  writeBytes(fixtureLibrary + "/Caches/com.example.writer/cache.db", 50000);
  writeBytes(fixtureLibrary + "/Preferences/com.example.writer.plist", 300);
  writeBytes(fixtureLibrary + "/Containers/com.example.writer/Data/x", 20000);
  writeBytes(fixtureLibrary + "/Application Support/Example Writer/doc", 9000);
  writeBytes(fixtureLibrary + "/Group Containers/group.com.example.writer/x", 7000);
  // This folder matches neither the identifier nor the app name, so the exact comparison below
  // fails if the scan picks it up.
  writeBytes(fixtureLibrary + "/Caches/Unrelated/x", 100);

  const std::string app = sandbox.root() + "/Apps/Example Writer.app";
  fs::create_directories(app + "/Contents/MacOS");
  SigningFixture::writeInfoPlist(app, "main");
  SigningFixture::writeFile(app + "/Contents/MacOS/main", "writer", 0755);
  SigningFixture signer(sandbox.team());
  // Signing comes last because the signature covers the Info.plist and the executable written
  // above. The group entitlement ties the Group Containers folder to this app.
  signer.sign(app, "com.example.writer", sandbox.teamKey(), sandbox.team(),
              {{"com.apple.security.application-groups", {"group.com.example.writer"}}});
  sandbox.start();

  // The helper reports paths under the home folder it knows.
  const std::string library = std::string(::getpwuid(::getuid())->pw_dir) + "/Library";
  const auto reply = json::parse(
      sandbox.send(json({{"command", "scanLeftovers"}, {"bundleId", "com.example.writer"}, {"appPath", app}}).dump())
          .out);
  // Reading an absent key from a const json is undefined, so an error reply has to end the test
  // here.
  ASSERT_TRUE(reply.contains("success")) << reply;
  const auto& leftovers = reply["success"]["leftovers"];
  std::map<std::string, std::string> categories;
  // Starting at the largest value lets any first size pass. After that each size may be at most
  // the one before it, so equal neighbours are fine.
  std::int64_t previous = INT64_MAX;
  for (const auto& leftover : leftovers) {
    categories[leftover["path"].get<std::string>()] = leftover["category"].get<std::string>();
    EXPECT_LE(leftover["size"].get<std::int64_t>(), previous) << reply;
    previous = leftover["size"].get<std::int64_t>();
    EXPECT_FALSE(leftover.contains("accessDeniedMessage"));
  }
  // Comparing the whole map catches extra paths as well as missing ones. The map sorts by path, so
  // the order of the reply is checked only by the size loop and the first row.
  EXPECT_EQ(categories, (std::map<std::string, std::string>{
                            {app, "Binaries"},
                            {library + "/Caches/com.example.writer", "Installers"},
                            {library + "/Preferences/com.example.writer.plist", "Preferences"},
                            {library + "/Containers/com.example.writer", "Container"},
                            {library + "/Application Support/Example Writer", "Container"},
                            {library + "/Group Containers/group.com.example.writer", "Container"},
                        }))
      << reply;
  EXPECT_EQ(leftovers[0]["path"], library + "/Caches/com.example.writer");
  EXPECT_GE(leftovers[0]["size"].get<std::int64_t>(), 50000);

  // "appPath" of another kind counts as absent; "bundleId" is required text.
  const auto withoutApp = json::parse(
      sandbox.send(json({{"command", "scanLeftovers"}, {"bundleId", "com.example.writer"}, {"appPath", 5}}).dump()).out);
  // Of the six entries above, the bundle and the group folder drop out, which leaves four.
  EXPECT_EQ(withoutApp["success"]["leftovers"].size(), 4u) << withoutApp;  // no bundle, no signed group
  // An absent, a numeric and a null identifier all give the same error. The last request shows
  // that a valid appPath does not make up for it.
  for (const json& request : {json({{"command", "scanLeftovers"}}), json({{"command", "scanLeftovers"}, {"bundleId", 5}}),
                              json({{"command", "scanLeftovers"}, {"bundleId", nullptr}, {"appPath", app}})})
    EXPECT_EQ(sandbox.send(request.dump()).out, R"({"error":"scanLeftovers requires bundleId"})");
  // An empty identifier is accepted and names no whole Library folder.
  const auto empty = json::parse(sandbox.send(json({{"command", "scanLeftovers"}, {"bundleId", ""}}).dump()).out);
  EXPECT_EQ(empty, json::parse(R"({"success":{"leftovers":[]}})"));
}

}  // namespace
}  // namespace corvane::testing
