// Reading an application's signing identity: real bundles signed at test
// time for the component walk, a scripted layer for the type branches.
#include "safety/UninstallSigningIdentity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "platform/codesign/SignedManifestCodeSigning.h"
#include "support/FakeCodeSigning.h"
#include "support/SigningFixture.h"
#include "support/TestUser.h"

namespace corvane::safety {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FakeCodeSigning;
using testing::SigningFixture;
using Identity = UninstallSigningIdentity;
using Strings = std::set<std::string>;

constexpr const char* kTeam = "TEAMA00001";
constexpr const char* kOtherTeam = "TEAMB00002";
constexpr const char* kAppID = "com.example.main";

json groupsEntitlement(const std::vector<std::string>& groups) {
  if (groups.empty()) return json::object();
  return {{"com.apple.security.application-groups", groups}};
}

class SigningIdentityBundles : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture.trust({{kTeam, fixture.key()}, {kOtherTeam, otherKey}});
    signing = std::make_unique<platform::SignedManifestCodeSigning>(fixture.trustedSignersPath());
  }

  // A bundle with an Info.plist and a main executable of its own contents.
  std::string bundle(const std::string& path) const {
    fs::create_directories(path + "/Contents/MacOS");
    SigningFixture::writeInfoPlist(path, "main");
    SigningFixture::writeFile(path + "/Contents/MacOS/main", "program at " + path, 0755);
    return path;
  }
  std::string signedBundle(const std::string& path, const std::string& identifier,
                           const std::vector<std::string>& groups = {}) const {
    bundle(path);
    fixture.sign(path, identifier, groupsEntitlement(groups));
    return path;
  }
  std::string foreignBundle(const std::string& path, const std::string& identifier,
                            const std::vector<std::string>& groups = {}) const {
    bundle(path);
    fixture.sign(path, identifier, otherKey, kOtherTeam, groupsEntitlement(groups));
    return path;
  }
  std::string app() const { return fixture.path("Main.app"); }
  std::string makeApp() const { return signedBundle(app(), kAppID, {"group.com.example.main"}); }

  std::optional<Identity> read(const std::string& path, const std::string& expected = kAppID) const {
    return Identity::read(path, expected, *signing);
  }

  SigningFixture fixture{kTeam};
  SigningFixture::SigningKey otherKey = SigningFixture::newKey();
  std::unique_ptr<platform::SignedManifestCodeSigning> signing;
};

TEST_F(SigningIdentityBundles, ReadsOnlyAnApplicationSignedWithTheExpectedIdentifier) {
  makeApp();
  const Identity plain{kTeam, {}, {"group.com.example.main"}, false, {}};
  EXPECT_EQ(read(app()), plain);
  EXPECT_EQ(read(app() + "/"), plain);

  const std::string upper = signedBundle(fixture.path("Upper.APP"), kAppID);
  EXPECT_EQ(read(upper), (Identity{kTeam, {}, {}, false, {}})) << "the extension is compared in lower case";

  const std::string plainFolder = signedBundle(fixture.path("Tool.bundle"), kAppID);
  const std::string unsignedApp = bundle(fixture.path("Unsigned.app"));
  const std::string link = fixture.path("Link.app");
  ASSERT_EQ(::symlink(app().c_str(), link.c_str()), 0);
  const std::string forged = bundle(fixture.path("Forged.app"));
  fixture.sign(forged, kAppID, SigningFixture::newKey(), kTeam);  // key not trusted for any team
  const std::string wrongTeamKey = bundle(fixture.path("WrongTeamKey.app"));
  fixture.sign(wrongTeamKey, kAppID, otherKey, kTeam);  // trusted key, but bound to another team
  const std::string tampered = makeApp();
  SigningFixture::flipByte(tampered + "/Contents/MacOS/main", 0);

  struct Case {
    std::string path, expected, why;
  };
  for (const auto& c : std::vector<Case>{
           {plainFolder, kAppID, "no .app extension"},
           {unsignedApp, kAppID, "unsigned"},
           {link, kAppID, "reached through a symbolic link"},
           {forged, kAppID, "signed by an untrusted key"},
           {wrongTeamKey, kAppID, "key bound to another team"},
           {tampered, kAppID, "executable changed after signing"},
           {fixture.path("Missing.app"), kAppID, "missing"},
       })
    EXPECT_EQ(read(c.path, c.expected), std::nullopt) << c.why;

  SigningFixture::flipByte(tampered + "/Contents/MacOS/main", 0);
  EXPECT_EQ(read(app(), "com.example.Main"), std::nullopt) << "identifier differs in letter case";
  EXPECT_EQ(read(app(), ""), std::nullopt);
  EXPECT_EQ(read(app()), plain) << "restored executable verifies again";
}

// The component walk over real nested bundles: each case adds items to a
// freshly signed application and names the identity it must read.
class ComponentWalk;
struct WalkCase {
  const char* name;
  std::function<void(ComponentWalk&, const std::string& app)> build;
  Identity expected;
};
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class ComponentWalk : public SigningIdentityBundles, public ::testing::WithParamInterface<WalkCase> {
 public:
  using SigningIdentityBundles::foreignBundle;
  using SigningIdentityBundles::signedBundle;
  using SigningIdentityBundles::bundle;
  std::string scratch(const std::string& name) const { return fixture.path(name); }
};

const Strings kOwnGroup = {"group.com.example.main"};

std::vector<WalkCase> walkCases() {
  return {
      {"NoComponentFolders", [](ComponentWalk&, const std::string&) {}, {kTeam, {}, kOwnGroup, false, {}}},
      {"SameTeamComponentsInEveryKindOfFolder",
       [](ComponentWalk& t, const std::string& app) {
         t.signedBundle(app + "/Contents/Library/LoginItems/Login.app", "com.example.main.login",
                        {"group.com.example.login", std::string(kTeam) + ".login"});
         t.signedBundle(app + "/Contents/PlugIns/Share.appex", "com.example.main.share");
         t.signedBundle(app + "/Contents/XPCServices/Fetch.xpc", "com.example.main.fetch");
         t.signedBundle(app + "/Contents/Library/SystemExtensions/Net.systemextension", "com.example.main.net");
         t.signedBundle(app + "/Contents/Helpers/Helper.app", "com.example.main.helper");
         t.signedBundle(app + "/Contents/Extensions/Ext.appex", "com.example.main.ext");
         t.signedBundle(app + "/Contents/Library/LaunchServices/Priv.app", "com.example.main.priv");
         t.signedBundle(app + "/Contents/PlugIns/Loud.APPEX", "com.example.main.loud");
       },
       {kTeam,
        {"com.example.main.ext", "com.example.main.fetch", "com.example.main.helper", "com.example.main.login",
         "com.example.main.loud", "com.example.main.net", "com.example.main.priv", "com.example.main.share"},
        {"group.com.example.main", "group.com.example.login", std::string(kTeam) + ".login"},
        false,
        {}}},
      {"ForeignTeamComponentGivesOnlyForeignGroups",
       [](ComponentWalk& t, const std::string& app) {
         t.foreignBundle(app + "/Contents/PlugIns/Other.appex", "com.other.ext",
                         {"group.com.other.shared", std::string(kOtherTeam) + ".x"});
       },
       {kTeam, {}, kOwnGroup, false, {"group.com.other.shared", std::string(kOtherTeam) + ".x"}}},
      {"SymlinkedComponentFolder",
       [](ComponentWalk& t, const std::string& app) {
         const std::string elsewhere = t.scratch("elsewhere");
         t.signedBundle(elsewhere + "/Real.appex", "com.example.main.real");
         fs::create_symlink(elsewhere, app + "/Contents/PlugIns");
       },
       {kTeam, {}, kOwnGroup, true, {}}},
      {"SymlinkedComponent",
       [](ComponentWalk& t, const std::string& app) {
         const std::string real = t.signedBundle(t.scratch("Real.appex"), "com.example.main.real");
         fs::create_directories(app + "/Contents/PlugIns");
         fs::create_symlink(real, app + "/Contents/PlugIns/Link.appex");
       },
       {kTeam, {}, kOwnGroup, true, {}}},
      {"UnsignedComponent",
       [](ComponentWalk& t, const std::string& app) { t.bundle(app + "/Contents/XPCServices/Bare.xpc"); },
       {kTeam, {}, kOwnGroup, true, {}}},
      {"ComponentFolderThatIsAFile",
       [](ComponentWalk&, const std::string& app) { SigningFixture::writeFile(app + "/Contents/PlugIns", "x"); },
       {kTeam, {}, kOwnGroup, true, {}}},
      {"ThreeLevelsAreRead",
       [](ComponentWalk& t, const std::string& app) {
         const std::string a = t.signedBundle(app + "/Contents/PlugIns/A.appex", "com.example.a");
         const std::string b = t.signedBundle(a + "/Contents/PlugIns/B.appex", "com.example.b");
         t.signedBundle(b + "/Contents/XPCServices/C.xpc", "com.example.c", {"group.com.example.c"});
       },
       {kTeam, {"com.example.a", "com.example.b", "com.example.c"}, {"group.com.example.main", "group.com.example.c"},
        false, {}}},
      {"FourthLevelIsUnreadable",
       [](ComponentWalk& t, const std::string& app) {
         const std::string a = t.signedBundle(app + "/Contents/PlugIns/A.appex", "com.example.a");
         const std::string b = t.signedBundle(a + "/Contents/PlugIns/B.appex", "com.example.b");
         const std::string c = t.signedBundle(b + "/Contents/PlugIns/C.appex", "com.example.c");
         t.signedBundle(c + "/Contents/PlugIns/D.appex", "com.example.d");
       },
       {kTeam, {"com.example.a", "com.example.b", "com.example.c"}, kOwnGroup, true, {}}},
      {"ForeignComponentIsWalkedForTheOwnersTeam",
       [](ComponentWalk& t, const std::string& app) {
         const std::string other = t.foreignBundle(app + "/Contents/PlugIns/Other.appex", "com.other.ext");
         t.signedBundle(other + "/Contents/XPCServices/Own.xpc", "com.example.inner");
       },
       {kTeam, {"com.example.inner"}, kOwnGroup, false, {}}},
      {"HiddenItemsFrameworksAndPlainBundlesAreNotExamined",
       [](ComponentWalk& t, const std::string& app) {
         t.bundle(app + "/Contents/PlugIns/.Hidden.appex");
         t.signedBundle(app + "/Contents/PlugIns/.Signed.appex", "com.example.hidden");
         t.bundle(app + "/Contents/PlugIns/Kit.framework");
         t.bundle(app + "/Contents/PlugIns/Plain.bundle");
         t.bundle(app + "/Contents/Frameworks/Inner.app");  // not a component folder
         SigningFixture::writeFile(app + "/Contents/PlugIns/notes.txt", "x");
       },
       {kTeam, {}, kOwnGroup, false, {}}},
  };
}

TEST_P(ComponentWalk, ReadsTheIdentity) {
  const std::string application = makeApp();
  GetParam().build(*this, application);
  EXPECT_EQ(read(application), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Bundles, ComponentWalk, ::testing::ValuesIn(walkCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SigningIdentityBundles, ComponentFolderTheUserCannotListIsUnreadable) {
  CORVANE_SKIP_WITHOUT_TEST_USER();
  const std::string application = makeApp();
  signedBundle(application + "/Contents/XPCServices/Fetch.xpc", "com.example.main.fetch");
  signedBundle(application + "/Contents/PlugIns/Share.appex", "com.example.main.share");
  ASSERT_EQ(::chmod((application + "/Contents/PlugIns").c_str(), 0700), 0);
  const std::string trusted = fixture.trustedSignersPath();
  const int result = testing::runAsTestUser([&] {
    platform::SignedManifestCodeSigning asUser(trusted);
    const auto identity = Identity::read(application, kAppID, asUser);
    if (!identity) return 1;
    if (identity->componentIDs != Strings{"com.example.main.fetch"}) return 2;
    return identity->hasUnreadableComponents ? 0 : 3;
  });
  EXPECT_EQ(result, 0) << "1: no identity, 2: wrong components, 3: not marked unreadable";
}

// The type branches of one signature, through a scripted layer.
class SignatureTypes : public ::testing::Test {
 protected:
  std::optional<Identity::SignatureInfo> readWith(json information, bool valid = true) {
    FakeCodeSigning::Script script;
    script.paths[kPath] = {true, valid, true, std::move(information)};
    fake.setScript(script);
    return Identity::readCodeSignature(kPath, fake);
  }
  static json info(json identifier, json team, json entitlements = json::object()) {
    return {{"identifier", identifier}, {"teamid", team}, {"entitlements-dict", entitlements}};
  }
  static constexpr const char* kPath = "/nonexistent-corvane/Main.app";
  FakeCodeSigning fake;
};

TEST_F(SignatureTypes, IdentifierAndTeamMustBeUsableTexts) {
  EXPECT_EQ(readWith(info(kAppID, "TEAMX12345")), (Identity::SignatureInfo{kAppID, "TEAMX12345", {}}));
  struct Case {
    json information;
    const char* why;
  };
  for (const auto& c : std::vector<Case>{
           {info(42, "TEAMX12345"), "identifier not a text"},
           {info("com..example", "TEAMX12345"), "invalid identifier"},
           {info("", "TEAMX12345"), "empty identifier"},
           {info(kAppID, ""), "empty team"},
           {info(kAppID, json::array({"TEAMX12345"})), "team not a text"},
           {{{"identifier", kAppID}}, "no team"},
           {json::array({kAppID}), "information not a dictionary"},
           {json::object(), "empty information"},
       })
    EXPECT_EQ(readWith(c.information), std::nullopt) << c.why;
  EXPECT_EQ(readWith(info(kAppID, "TEAMX12345"), /*valid=*/false), std::nullopt);
  EXPECT_EQ(Identity::readCodeSignature("/nonexistent-corvane/Unknown.app", fake), std::nullopt)
      << "no static code";
}

TEST_F(SignatureTypes, GroupsAreFilteredOneByOneAndAnyBadShapeGivesNone) {
  const json groups = {"group.com.example.shared", "TEAMX12345.shared", "com.example.shared", "group..x",
                       "group.x.", ".group.x", "group.x y", "group.caf\u00e9", "OTHERTEAM1.x", "TEAMX12345",
                       "group.", "TEAMX12345x.y"};
  const auto read = readWith(info(kAppID, "TEAMX12345", {{"com.apple.security.application-groups", groups}}));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->appGroups, (Strings{"group.com.example.shared", "TEAMX12345.shared"}));

  for (const json& entitlements :
       {json::array({"group.a"}), json("group.a"),
        json{{"com.apple.security.application-groups", {"group.a", 7}}},
        json{{"com.apple.security.application-groups", "group.a"}},
        json{{"com.apple.security.application-groups", json::object({{"group.a", true}})}}}) {
    const auto shaped = readWith(info(kAppID, "TEAMX12345", entitlements));
    ASSERT_TRUE(shaped) << entitlements;
    EXPECT_TRUE(shaped->appGroups.empty()) << entitlements;
  }
}

TEST_F(SignatureTypes, ApplicationPathMustBeAnAppBundleWithTheExpectedIdentifier) {
  FakeCodeSigning::Script script;
  const json good = info(kAppID, "TEAMX12345", {{"com.apple.security.application-groups", {"group.a.b"}}});
  for (const char* path : {"/nonexistent-corvane/Main.app", "/nonexistent-corvane/Main.App",
                           "/nonexistent-corvane/Main", "/nonexistent-corvane/Main.appex"})
    script.paths[path] = {true, true, true, good};
  fake.setScript(script);
  const Identity expected{"TEAMX12345", {}, {"group.a.b"}, false, {}};
  EXPECT_EQ(Identity::read("/nonexistent-corvane/Main.app", kAppID, fake), expected);
  EXPECT_EQ(Identity::read("/nonexistent-corvane/Main.App", kAppID, fake), expected);
  EXPECT_EQ(Identity::read("/nonexistent-corvane/Main", kAppID, fake), std::nullopt);
  EXPECT_EQ(Identity::read("/nonexistent-corvane/Main.appex", kAppID, fake), std::nullopt);
  EXPECT_EQ(Identity::read("/nonexistent-corvane/Main.app", "com.example.other", fake), std::nullopt);
  EXPECT_EQ(Identity::read("/nonexistent-corvane//Main.app", kAppID, fake), std::nullopt)
      << "a path not in its plain form is not followed";
}

// The component walk as a rule over what it reads: scripted signatures and
// scripted folders, no files at all.
class ScriptedBundleContents final : public platform::BundleContents {
 public:
  std::map<std::string, Listing> folders;  // a folder not listed is missing
  std::set<std::string> indirect;
  bool isIndirect(const std::string& path) const override { return indirect.contains(path); }
  Listing list(const std::string& folder) const override {
    const auto found = folders.find(folder);
    return found == folders.end() ? Listing{Listing::State::missing, {}} : found->second;
  }
};

TEST_F(SignatureTypes, ComponentWalkIsARuleOverWhatItReads) {
  using State = platform::BundleContents::Listing::State;
  const std::string app = "/Apps/Main.app";
  const std::string plugIns = app + "/Contents/PlugIns";
  FakeCodeSigning::Script script;
  const auto signedAs = [](const char* identifier, const char* team, std::vector<std::string> groups = {}) {
    return FakeCodeSigning::CodeScript{true, true, true, info(identifier, team, groupsEntitlement(groups))};
  };
  script.paths[app] = signedAs(kAppID, kTeam, {"group.main"});
  script.paths[plugIns + "/Same.appex"] = signedAs("com.example.same", kTeam, {"group.same"});
  script.paths[plugIns + "/Foreign.appex"] = signedAs("com.other.foreign", kOtherTeam, {"group.foreign"});
  const std::string deep = plugIns + "/Same.appex/Contents/XPCServices/Deep.xpc";
  script.paths[deep] = signedAs("com.example.deep", kTeam);
  script.paths[deep + "/Contents/XPCServices/Deeper.xpc"] = signedAs("com.example.deeper", kTeam);
  fake.setScript(script);

  ScriptedBundleContents contents;
  contents.folders[plugIns] = {State::listed, {"Same.appex", "Foreign.appex", ".Hidden.appex", "notes.txt"}};
  contents.folders[plugIns + "/Same.appex/Contents/XPCServices"] = {State::listed, {"Deep.xpc"}};
  const Identity clean{kTeam, {"com.example.deep", "com.example.same"}, {"group.main", "group.same"}, false,
                       {"group.foreign"}};
  EXPECT_EQ(Identity::read(app, kAppID, fake, contents), clean);

  struct Case {
    const char* why;
    std::function<void(ScriptedBundleContents&)> change;
  };
  const std::vector<Case> unreadable = {
      {"a folder that cannot be listed",
       [&](auto& c) { c.folders[app + "/Contents/Helpers"] = {State::unreadable, {}}; }},
      {"a folder reached through a link", [&](auto& c) { c.indirect.insert(app + "/Contents/Extensions"); }},
      {"a component reached through a link", [&](auto& c) { c.indirect.insert(plugIns + "/Same.appex"); }},
      {"an unsigned component", [&](auto& c) { c.folders[plugIns].names.push_back("Unsigned.appex"); }},
      {"a component nested too deep", [&](auto& c) {
         c.folders[deep + "/Contents/XPCServices"] = {State::listed, {"Deeper.xpc"}};
         c.folders[deep + "/Contents/XPCServices/Deeper.xpc/Contents/XPCServices"] = {State::listed, {"Last.xpc"}};
       }},
  };
  for (const auto& c : unreadable) {
    ScriptedBundleContents changed = contents;
    c.change(changed);
    const auto identity = Identity::read(app, kAppID, fake, changed);
    ASSERT_TRUE(identity) << c.why;
    EXPECT_TRUE(identity->hasUnreadableComponents) << c.why;
  }
  contents.indirect.insert(app);
  EXPECT_EQ(Identity::read(app, kAppID, fake, contents), std::nullopt) << "the application itself through a link";
}

TEST(UninstallSigningIdentity, ValidIdentifiers) {
  struct Case {
    std::string text;
    bool valid;
  };
  for (const auto& c : std::vector<Case>{
           {"com.example.app", true},
           {"A-b_c.9", true},
           {"x", true},
           {"", false},
           {".com.example", false},
           {"com.example.", false},
           {"com..example", false},
           {"com.exa mple", false},
           {"com/example", false},
           {"com.caf\u00e9", false},
           {"com.\u0430pple", false},  // Cyrillic a
           {std::string("com.ex\0ample", 12), false},
       })
    EXPECT_EQ(UninstallSigningIdentity::isValidIdentifier(c.text), c.valid) << c.text;
}

TEST(UninstallSigningIdentity, JsonFormKeepsFieldOrderAndRequiresEveryKey) {
  const Identity identity{"TEAM1", {"b.id", "a.id"}, {"group.x"}, true, {}};
  const std::string text = records::encodeToString(identity);
  EXPECT_EQ(text,
            R"({"teamID":"TEAM1","componentIDs":["a.id","b.id"],"appGroups":["group.x"],)"
            R"("hasUnreadableComponents":true,"foreignAppGroups":[]})");
  EXPECT_EQ(records::decodeRecord<Identity>(json::parse(text)), identity);
  for (const char* key : {"teamID", "componentIDs", "appGroups", "hasUnreadableComponents", "foreignAppGroups"}) {
    json missing = json::parse(text);
    missing.erase(key);
    EXPECT_EQ(records::decodeRecord<Identity>(missing), std::nullopt) << key;
  }
  json mixed = json::parse(text);
  mixed["appGroups"] = {"group.x", 3};
  EXPECT_EQ(records::decodeRecord<Identity>(mixed), std::nullopt);
}

}  // namespace
}  // namespace corvane::safety
