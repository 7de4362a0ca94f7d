// "temporaryLeftoverPage" through the real helper: a signed fixture bundle of
// the known application, its team's key trusted, and $TMPDIR pointing at a
// temporary folder of the test.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/codesign/Signer.h"
#include "platform/codesign/TrustedSigners.h"
#include "support/HelperSandbox.h"
#include "support/SigningFixture.h"

namespace corvane::testing {
namespace {

namespace codesign = platform::codesign;
namespace fs = std::filesystem;
using nlohmann::json;

// Asks the helper for the temporary files of one signed application and checks paging, request
// validation and who may get a list. The fixture sets the environment, writes the trusted keys and
// signs the bundle before it starts the helper. Each test then fills or leaves out the temporary
// folder and varies a valid base request. A page is ordered by time and name, and its last entry,
// sent back as the "after" cursor, leads to the next page.
constexpr const char* kCodexTeam = "2DC432GLL2";
constexpr const char* kCodexID = "com.openai.codex";

class TemporaryLeftoverPageE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // This has to come before start(), because a process gets its environment when it is launched.
    sandbox.addEnvironment("TMPDIR=" + temporaryFolder() + "/");
    auto key = codesign::SigningKey::generate();
    ASSERT_TRUE(key);
    // The key is kept in the fixture because a later test signs another bundle with it.
    codexKey = std::make_unique<codesign::SigningKey>(std::move(key).value());
    // Two teams are trusted, each with its own key. A bundle of the sandbox's team therefore has a
    // trusted signer and can be refused for its team alone.
    ASSERT_TRUE(codesign::writeTrustedSigners(sandbox.trustedSignersPath(),
                                              {{sandbox.team(), sandbox.teamKey().publicKey()},
                                               {kCodexTeam, codexKey->publicKey()}}));
    codexApp = bundle("Codex.app", kCodexID, kCodexTeam, *codexKey);
    sandbox.start();
  }

  // The helper's temporary folder; each test makes it when it needs it.
  std::string temporaryFolder() const { return sandbox.root() + "/user-tmp"; }

  // Builds a minimal bundle and signs it last, since a signature has to cover the finished
  // Info.plist and executable. The signing check is an EXPECT because gtest's ASSERT macros cannot
  // be used in a function that returns a value.
  std::string bundle(const std::string& name, const std::string& identifier, const std::string& team,
                     const codesign::SigningKey& key) {
    const std::string path = sandbox.root() + "/" + name;
    fs::create_directories(path + "/Contents/MacOS");
    SigningFixture::writeInfoPlist(path, "main");
    SigningFixture::writeFile(path + "/Contents/MacOS/main", "program " + name, 0755);
    EXPECT_TRUE(codesign::signBundle(path, key, {identifier, team, json::object()}));
    return path;
  }

  // Starts from a request that would be accepted and lets extra add members or replace them. It
  // cannot take a member away, so cases that lack one are written out in full.
  json request(const json& extra = json::object()) const {
    json r = {{"command", "temporaryLeftoverPage"}, {"bundleId", kCodexID}, {"appPath", codexApp}};
    r.update(extra);
    return r;
  }
  // Refusals arrive as JSON on the normal output, so the exit code must be 0 for them as well.
  json ask(const json& r) const {
    const auto reply = sandbox.send(r.dump());
    EXPECT_EQ(reply.exitCode, 0) << reply.err;
    return json::parse(reply.out);
  }
  json error(const std::string& text) const { return {{"error", text}}; }

  HelperSandbox sandbox;
  std::unique_ptr<codesign::SigningKey> codexKey;
  std::string codexApp;
};

TEST_F(TemporaryLeftoverPageE2E, PagesTheSignedApplicationsTemporaryFiles) {
  const std::string folder = temporaryFolder();
  fs::create_directories(folder);
  // Sets access and modification time after the stream has closed, because writing the data would
  // move the modification time again.
  const auto put = [&](const std::string& name, time_t seconds, long ns = 0) {
    std::ofstream(folder + "/" + name) << "data";
    const timespec times[2] = {{seconds, ns}, {seconds, ns}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder + "/" + name).c_str(), times, 0), 0);
  };
  // The first file carries half a second, and the next two share a time and differ in letter case
  // alone. The last two are the newest, so they would head the list if a five-character ending or
  // a foreign name were let through.
  put(".com.openai.codex.AAAAAA", 1'700'000'000, 500'000'000);
  put(".com.openai.codex.BBBBBB", 1'700'000'100);
  put(".com.openai.codex.bbbbbb", 1'700'000'100);
  put(".com.openai.codex.short", 1'700'000'200);
  put("other.file", 1'700'000'300);
  struct stat status {};
  ASSERT_EQ(::lstat((folder + "/.com.openai.codex.AAAAAA").c_str(), &status), 0);
  // st_blocks counts units of 512 bytes, so the expected size is the space taken on disk and not
  // the four bytes of content. The three listed files hold the same data, so one figure serves for
  // all of them.
  const std::string size = std::to_string(status.st_blocks * 512);

  // Newest comes first, and files of equal time follow byte order, which puts capitals before
  // small letters. Comparing raw text also pins the number form: 1700000100 without a fraction,
  // 1700000000.5 with one.
  EXPECT_EQ(sandbox.send(request().dump()).out,
            R"({"success":{"temporaryLeftoverPage":{"files":[)"
            R"({"name":".com.openai.codex.BBBBBB","size":)" + size + R"(,"modifiedAt":1700000100},)"
            R"({"name":".com.openai.codex.bbbbbb","size":)" + size + R"(,"modifiedAt":1700000100},)"
            R"({"name":".com.openai.codex.AAAAAA","size":)" + size + R"(,"modifiedAt":1700000000.5}],)"
            R"("hasMore":false}}})");

  // The cursor stands on the first of the two files that share a time. Its twin and the older file
  // must follow, which needs the name as well as the time: by time alone the twin would be lost or
  // the first file repeated.
  const auto after = ask(request({{"after", {{"name", ".com.openai.codex.BBBBBB"}, {"modifiedAt", 1700000100}}}}));
  const auto& files = after["success"]["temporaryLeftoverPage"]["files"];
  ASSERT_EQ(files.size(), 2u) << after;
  EXPECT_EQ(files[0]["name"], ".com.openai.codex.bbbbbb");

  for (int i = 0; i < 52; ++i) {
    char suffix[8];
    // "N" and five digits make the six-character ending that the listing accepts, and with the
    // terminator they take 7 of the 8 bytes.
    std::snprintf(suffix, sizeof suffix, "N%05d", i);
    put(std::string(".com.openai.codex.") + suffix, 1'600'000'000 + i);
  }
  const auto first = ask(request())["success"]["temporaryLeftoverPage"];
  // There are now 3 + 52 = 55 matching files. The first page holds the 3 recent ones and 47 of the
  // new ones, down to N00005, and the second page the remaining 5.
  EXPECT_EQ(first["files"].size(), 50u);
  EXPECT_EQ(first["hasMore"], true);
  const auto& last = first["files"].back();
  const auto second = ask(request({{"after", {{"name", last["name"]}, {"modifiedAt", last["modifiedAt"]}}}}));
  EXPECT_EQ(second["success"]["temporaryLeftoverPage"]["files"].size(), 5u) << second;
  EXPECT_EQ(second["success"]["temporaryLeftoverPage"]["hasMore"], false);
}

TEST_F(TemporaryLeftoverPageE2E, ValidatesTheApplicationAndTheCursorInOrder) {
  // The folder exists and is empty, so an accepted request gives an empty page and not the
  // "unavailable" error.
  fs::create_directories(temporaryFolder());
  const std::string requires_ = "temporaryLeftoverPage requires an application";
  const std::string invalid = "Invalid temporary file cursor";
  // Counts repeated units, not bytes: 22 euro signs are 66 bytes in UTF-8.
  const auto name = [](std::size_t count, const std::string& unit) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += unit;
    return text;
  };
  struct Case {
    json request;
    std::string error;  // empty: a page
  };
  // A request without appPath but with a bad cursor reports the application, so that check comes
  // first. A null cursor is invalid, unlike one left out. The name limit is in bytes: 64 letters
  // or 21 euro signs (63 bytes) pass, 65 letters or 22 euro signs (66 bytes) do not. Unknown
  // members, an empty name and a negative time are accepted. An empty bundleId or appPath passes
  // as a string and fails later as unavailable.
  const std::vector<Case> cases = {
      {{{"command", "temporaryLeftoverPage"}, {"bundleId", 7}, {"appPath", codexApp}}, requires_},
      {{{"command", "temporaryLeftoverPage"}, {"appPath", codexApp}}, requires_},
      {{{"command", "temporaryLeftoverPage"}, {"bundleId", kCodexID}, {"after", "x"}}, requires_},
      {{{"command", "temporaryLeftoverPage"}, {"bundleId", kCodexID}, {"appPath", nullptr}}, requires_},
      {request({{"after", nullptr}}), invalid},
      {request({{"after", "cursor"}}), invalid},
      {request({{"after", json::array({"a", 1})}}), invalid},
      {request({{"after", {{"modifiedAt", 1}}}}), invalid},
      {request({{"after", {{"name", 5}, {"modifiedAt", 1}}}}), invalid},
      {request({{"after", {{"name", name(65, "a")}, {"modifiedAt", 1}}}}), invalid},
      {request({{"after", {{"name", name(22, "\u20ac")}, {"modifiedAt", 1}}}}), invalid},
      {request({{"after", {{"name", "a"}, {"modifiedAt", "1"}}}}), invalid},
      {request({{"after", {{"name", "a"}}}}), invalid},
      {request({{"after", {{"name", "a"}, {"modifiedAt", nullptr}}}}), invalid},
      {request({{"after", {{"name", name(64, "a")}, {"modifiedAt", 1}}}}), ""},
      {request({{"after", {{"name", name(21, "\u20ac")}, {"modifiedAt", 1.5}, {"extra", true}}}}), ""},
      {request({{"after", {{"name", ""}, {"modifiedAt", -3}}}}), ""},
      {request({{"bundleId", ""}}), "Temporary file list unavailable"},
      {request({{"appPath", ""}}), "Temporary file list unavailable"},
  };
  for (const auto& c : cases) {
    const json reply = ask(c.request);
    if (c.error.empty()) {
      EXPECT_EQ(reply, json::parse(R"({"success":{"temporaryLeftoverPage":{"files":[],"hasMore":false}}})"))
          << c.request;
    } else {
      EXPECT_EQ(reply, error(c.error)) << c.request;
    }
  }
}

TEST_F(TemporaryLeftoverPageE2E, OnlyTheSignedApplicationGetsAList) {
  const std::string folder = temporaryFolder();
  fs::create_directories(folder);
  // A matching file is present, so a refusal below cannot be mistaken for a folder with nothing to
  // list.
  std::ofstream(folder + "/.com.openai.codex.AAAAAA") << "x";
  const std::string unavailable = "Temporary file list unavailable";

  // Each bundle is wrong in one respect: this one has the right identifier and a trusted key, but
  // another team.
  const std::string otherTeam = bundle("OtherTeam.app", kCodexID, sandbox.team(), sandbox.teamKey());
  // This key is not in the trusted list, although the bundle signed with it claims the expected
  // team.
  const auto strayKey = SigningFixture::newKey();
  const std::string untrusted = bundle("Untrusted.app", kCodexID, kCodexTeam, strayKey);
  // Team and key are right here and the request names the bundle's own identifier, so the refusal
  // rests on which application it is.
  const std::string chat = bundle("Chat.app", "com.openai.chat", kCodexTeam, *codexKey);
  const std::string link = sandbox.root() + "/Link.app";
  // The link leads to the valid bundle, so it is refused for being a link.
  ASSERT_EQ(::symlink(codexApp.c_str(), link.c_str()), 0);

  struct Case {
    std::string bundleId, appPath;
  };
  // The last row pairs the valid bundle with an identifier that differs in one capital letter, so
  // identifiers are compared with case.
  for (const auto& c : std::vector<Case>{{kCodexID, otherTeam},
                                         {kCodexID, untrusted},
                                         {kCodexID, link},
                                         {kCodexID, sandbox.root() + "/Missing.app"},
                                         {"com.openai.chat", chat},
                                         {"com.openai.Codex", codexApp}})
    EXPECT_EQ(ask(request({{"bundleId", c.bundleId}, {"appPath", c.appPath}})), error(unavailable)) << c.appPath;

  // The unchanged request succeeds in the same folder, which shows that the refusals above came
  // from the application and not from the setup.
  EXPECT_EQ(ask(request())["success"]["temporaryLeftoverPage"]["files"].size(), 1u);
  // A missing folder is an error, whereas an empty one gives an empty page.
  fs::remove_all(folder);
  EXPECT_EQ(ask(request()), error(unavailable)) << "no temporary folder to list";
}

}  // namespace
}  // namespace corvane::testing
