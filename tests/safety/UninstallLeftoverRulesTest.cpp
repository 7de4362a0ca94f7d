// Leftover candidates, the extra-leftover table and the editor's data roots.
#include "safety/UninstallLeftoverRules.h"

#include <gtest/gtest.h>

namespace corvane::safety {
namespace {

namespace Rules = UninstallLeftoverRules;
using Strings = std::set<std::string>;

UninstallSigningIdentity signedBy(const std::string& team) { return {team, {}, {}, false, {}}; }

TEST(UninstallLeftoverRules, TablesHoldExactlyTheirRows) {
  EXPECT_EQ(UninstallSigningIdentity::componentFolders.size(), 7u);
  EXPECT_EQ(UninstallSigningIdentity::componentExtensions.size(), 4u);
  EXPECT_EQ(Rules::vsCodeLibraryPaths.size(), 2u);
  const auto& table = Rules::extraLeftoversByBundleID();
  EXPECT_EQ(table.size(), 3u);
  EXPECT_EQ(table.at("com.openai.codex"),
            (Strings{"Preferences/com.openai.codex.installer.plist", "Application Support/com.openai.codex.installer"}));
  EXPECT_EQ(table.at("com.openai.chat"), (Strings{"Preferences/com.openai.chat.StatsigService.plist"}));
  EXPECT_EQ(table.at("com.microsoft.VSCode"),
            (Strings{"Application Support/Code", "Caches/com.microsoft.VSCode.ShipIt"}));
}

TEST(UninstallLeftoverRules, CandidatesComeFromValidGroupsThenValidComponentIdentifiers) {
  EXPECT_EQ(Rules::candidatePaths("/h/Library", std::nullopt, {"com.a.login"}, {}),
            (std::vector<std::string>{"/h/Library/Containers/com.a.login", "/h/Library/Application Scripts/com.a.login",
                                      "/h/Library/Caches/com.a.login", "/h/Library/Preferences/com.a.login.plist",
                                      "/h/Library/Logs/com.a.login"}));
  EXPECT_EQ(Rules::candidatePaths("/h/Library", std::string("/var/c"), {"com.a.login"}, {"group.a"}),
            (std::vector<std::string>{"/h/Library/Group Containers/group.a", "/h/Library/Containers/com.a.login",
                                      "/h/Library/Application Scripts/com.a.login", "/h/Library/Caches/com.a.login",
                                      "/h/Library/Preferences/com.a.login.plist", "/h/Library/Logs/com.a.login",
                                      "/var/c/com.a.login"}));
  // Identities can also arrive decoded, so the identifiers are tested here too.
  EXPECT_TRUE(Rules::candidatePaths("/h/Library", std::string("/var/c"), {"com..bad", "", "../x", ".."},
                                    {"../../etc", "group..x", ""})
                  .empty());
  EXPECT_EQ(Rules::groupContainerPaths({"group.b", "../x", "group.a"}, "/h/Library"),
            (std::vector<std::string>{"/h/Library/Group Containers/group.a", "/h/Library/Group Containers/group.b"}));
}

TEST(UninstallLeftoverRules, ExtraLeftoversNeedTheRequiredTeam) {
  struct Case {
    std::string bundleID;
    std::optional<UninstallSigningIdentity> identity;
    Strings expected;
  };
  const Strings codex = {"Preferences/com.openai.codex.installer.plist",
                         "Application Support/com.openai.codex.installer"};
  for (const auto& c : std::vector<Case>{
           {"com.openai.codex", signedBy("2DC432GLL2"), codex},
           {"com.openai.codex", signedBy("UBF8T346G9"), {}},
           {"com.openai.codex", std::nullopt, {}},
           {"com.openai.codex", signedBy(""), {}},
           {"com.openai.Codex", signedBy("2DC432GLL2"), {}},
           {"com.openai.chat", signedBy("2DC432GLL2"), {"Preferences/com.openai.chat.StatsigService.plist"}},
           {"com.openai.chat", signedBy("UBF8T346G9"), {}},
           {"com.microsoft.VSCode", signedBy("UBF8T346G9"),
            {"Application Support/Code", "Caches/com.microsoft.VSCode.ShipIt"}},
           {"com.microsoft.VSCode", signedBy("2DC432GLL2"), {}},
           {"com.example.other", signedBy("2DC432GLL2"), {}},
       })
    EXPECT_EQ(Rules::extraLeftoverPaths(c.bundleID, c.identity), c.expected)
        << c.bundleID << " " << (c.identity ? c.identity->teamID : "no identity");

  EXPECT_TRUE(Rules::isKnownExtraLeftover("Preferences/com.openai.chat.StatsigService.plist"));
  EXPECT_TRUE(Rules::isKnownExtraLeftover("Caches/com.microsoft.VSCode.ShipIt"));
  EXPECT_FALSE(Rules::isKnownExtraLeftover("Caches/com.microsoft.VSCode.ShipIt/x"));
  EXPECT_FALSE(Rules::isKnownExtraLeftover("caches/com.microsoft.vscode.shipit"));
  EXPECT_FALSE(Rules::isKnownExtraLeftover(""));
}

TEST(UninstallLeftoverRules, EditorDataRootsAndSignedEditor) {
  struct Case {
    std::string path;
    bool root;
  };
  for (const auto& c : std::vector<Case>{
           {"/Users/ann/.vscode/extensions", true},
           {"/Users/ann/.vscode/extensions/", true},
           {"/Users/ann//.vscode/./extensions", true},
           {"/Users/ann/Library/Application Support/Code", true},
           {"/Users/ann/Library/Caches/com.microsoft.VSCode.ShipIt", true},
           {"/Users/ann/.vscode/extensions/ms-python", false},
           {"/Users/ann/.vscode", false},
           {"/Users/ann/Library/Application Support/code", false},
           {"/Users/bob/.vscode/extensions", false},
       })
    EXPECT_EQ(Rules::isVSCodeDataRoot(c.path, "/Users/ann/"), c.root) << c.path;

  EXPECT_TRUE(Rules::isSignedVSCode("com.microsoft.VSCode", signedBy("UBF8T346G9")));
  EXPECT_FALSE(Rules::isSignedVSCode("com.microsoft.VSCode", signedBy("2DC432GLL2")));
  EXPECT_FALSE(Rules::isSignedVSCode("com.microsoft.VSCode", std::nullopt));
  EXPECT_FALSE(Rules::isSignedVSCode("com.microsoft.vscode", signedBy("UBF8T346G9")));
}

}  // namespace
}  // namespace corvane::safety
