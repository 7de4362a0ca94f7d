// The uninstall path guard: its steps as one table over a home that does
// not exist, the editor's data roots on a real temporary home, and the
// error text.
#include "safety/UninstallPathGuard.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/user/HomeFolders.h"
#include "support/TestFiles.h"

namespace corvane::safety {
namespace {

namespace Guard = UninstallPathGuard;
using UninstallGuard::Reason;

UninstallSigningIdentity signedBy(const std::string& team) { return {team, {}, {}, false, {}}; }

Guard::App writer() { return {"/Applications/Writer.app", "com.acme.writer", "Writer", signedBy("ACMETEAM01")}; }
Guard::App named(std::string bundleId, std::string name) {
  return {"/Applications/" + name + ".app", std::move(bundleId), std::move(name), std::nullopt};
}
Guard::App editor(std::optional<UninstallSigningIdentity> identity = signedBy("UBF8T346G9")) {
  return {"/Applications/Visual Studio Code.app", "com.microsoft.VSCode", "Visual Studio Code", std::move(identity)};
}

struct GuardCase {
  std::string path;
  std::optional<Reason> expected;
  Guard::App app = writer();
  std::set<std::string> others = {};
  std::optional<std::string> extraRoot = std::nullopt;
};

TEST(UninstallPathGuard, JudgesPathsStepByStep) {
  const auto outside = Reason::outsideAppDataLocations();
  const auto itself = Reason::libraryFolderItself();
  const auto macOS = Reason::belongsToMacOS();
  const auto vendor = Reason::sharedByVendor();
  const std::string lib = "/Users/ann/Library";
  const std::vector<GuardCase> cases = {
      // The bundle itself, and nothing inside it.
      {"/Applications/Writer.app", std::nullopt},
      {"/Applications/Writer.app/", std::nullopt},
      {"/Applications//Writer.app/.", std::nullopt},
      {"/Applications/Writer.app/Contents/Resources", outside},
      {"/Users/ann/Documents/x", outside},
      {"/Library/Caches/com.acme.writer", outside},
      {"Library/Caches/com.acme.writer", outside},
      {lib + "/Fonts/x", outside},
      {lib + "/CachesX/com.acme.writer", outside},
      {lib + "/caches/com.acme.writer", outside},
      {lib + "/Caches/../../Documents/com.acme.writer", outside},
      // Data roots themselves.
      {lib + "/Caches", itself},
      {lib + "/Group Containers/", itself},
      {lib + "/Saved Application State", itself},
      // Own data.
      {lib + "/Caches/com.acme.writer", std::nullopt},
      {lib + "/Caches/COM.Acme.Writer.helper", std::nullopt},
      {lib + "/Caches/com.acme.writer/deep/file", std::nullopt},
      {lib + "/WebKit/x.com.acme.writer", std::nullopt},
      // The main application's group container, whoever asks.
      {lib + "/Group Containers/group.com.corvane.zav", Reason::belongsTo("com.corvane.zav")},
      {lib + "/Group Containers/Group.Com.Corvane.Zav/x", Reason::belongsTo("com.corvane.zav")},
      {lib + "/Group Containers/group.com.corvane.zav", Reason::belongsTo("com.corvane.zav"),
       named("com.corvane.zav", "Corvane")},
      {lib + "/Caches/group.com.corvane.zav", std::nullopt},
      // The system's data, in any component.
      {lib + "/Preferences/com.apple.finder.plist", macOS},
      {lib + "/Application Support/x/com.apple.y", macOS},
      {lib + "/Caches/com.acme.writer/group.com.apple.notes", macOS},
      {lib + "/Caches/COM.APPLE.Safari", macOS},
      {lib + "/Caches/com.apple.dt.xcode", std::nullopt, named("com.apple.dt.Xcode", "Xcode")},
      {lib + "/Caches/com.apple.dt.xcode/x/com.apple.y", macOS, named("com.apple.dt.Xcode", "Xcode")},
      {lib + "/Caches/com.apple.Safari", macOS, named("com.apple.dt.Xcode", "Xcode")},
      // Claimants: longer than the own match, the longest (first on ties) wins.
      {lib + "/Caches/com.acme.writer.pro.cache", Reason::belongsTo("com.acme.writer.pro"), writer(),
       {"com.acme.writer.pro", "com.acme"}},
      {lib + "/Caches/com.acme.writer.cache", std::nullopt, writer(), {"com.acme", "com.acme.writer", ""}},
      {lib + "/Application Support/com.other.tool", Reason::belongsTo("com.other.tool"), writer(),
       {"com.other.tool"}},
      {lib + "/Application Support/com.other.tool/sub", Reason::belongsTo("com.other.tool"), writer(),
       {"com.other.tool"}},
      {lib + "/Application Support/Com.Other.Tool", Reason::belongsTo("com.other.tool"), writer(),
       {"COM.OTHER.TOOL"}},
      {lib + "/Caches/ab.cd.ef", Reason::belongsTo("ab.cd"), writer(), {"cd.ef", "ab.cd", "b.c"}},
      {lib + "/Caches/xx.other.long", Reason::belongsTo("other.long"), writer(), {"xx.other", "other.long"}},
      // One folder named only after the vendor.
      {lib + "/Application Support/Acme", vendor},
      {lib + "/Application Support/A-C_M E", vendor},
      {lib + "/Application Support/Acme", std::nullopt, named("com.acme.writer", "Acme")},
      {lib + "/Application Support/Acme/Writer", std::nullopt},
      {lib + "/Application Support/Writer", std::nullopt},
      {lib + "/Application Support/HP", std::nullopt, named("com.hp.scan", "Scan")},
      {lib + "/Application Support/Acme", std::nullopt, named("acme", "Writer")},
      {lib + "/Application Support/Acmé", std::nullopt, named("com.acme.writer", "Writer")},
      {lib + "/Application Support/Acme\u0301", vendor, named("com.acm\u00e9.writer", "Writer")},
      // The caller's extra root.
      {"/var/folders/xy/C/anything", std::nullopt, writer(), {}, "/var/folders/xy/C/"},
      {"/var/folders/xy/C/Acme", std::nullopt, writer(), {}, "/var/folders/xy/C"},
      {"/var/folders/xy/C", itself, writer(), {}, "/var/folders/xy/C"},
      {"/var/folders/xy/C/com.apple.x", macOS, writer(), {}, "/var/folders/xy/C"},
      {"/var/folders/xy/C/com.other.tool", Reason::belongsTo("com.other.tool"), writer(), {"com.other.tool"},
       "/var/folders/xy/C"},
      {"/var/folders/xy/C/anything", outside},
      {"/etc/passwd", outside, writer(), {}, ""},
      {"/etc/passwd", outside, writer(), {}, "etc"},
      // The editor's data roots (this home does not exist: missing passes).
      {"/Users/ann/.vscode/extensions", std::nullopt, editor()},
      {"/Users/ann/.vscode/extensions/", std::nullopt, editor()},
      {"/Users/ann/.vscode/extensions", outside},
      {"/Users/ann/.vscode/extensions", outside, editor(signedBy("2DC432GLL2"))},
      {"/Users/ann/.vscode/extensions", outside, editor(std::nullopt)},
      {"/Users/ann/.vscode/extensions/ms-python", outside, editor()},
      {lib + "/Application Support/Code", std::nullopt, editor()},
      {lib + "/Caches/com.microsoft.VSCode.ShipIt", std::nullopt, editor()},
      {lib + "/Application Support/Code", outside},
      {lib + "/Application Support/Code/User", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto reason = Guard::refusal(c.path, c.app, "/Users/ann", c.others, c.extraRoot);
    EXPECT_EQ(reason, c.expected) << c.path << " for " << c.app.bundleId << " -> "
                                  << (reason ? reason->text() : "allowed");
  }
}

// The guard judges a path as the system call that removes it reads it: a
// leading "~" is a folder of that name below the working folder, never the
// home folder, even where "~" would name exactly the home judged against.
TEST(UninstallPathGuard, TildeIsNotTheHomeFolder) {
  const std::string home = platform::systemHomeFolders().processHome();
  ASSERT_EQ(Guard::refusal(home + "/Library/Caches/com.acme.writer", writer(), home, {}, std::nullopt), std::nullopt);
  for (const std::string path : {"~/Library/Caches/com.acme.writer", "~/.vscode/extensions"})
    EXPECT_EQ(Guard::refusal(path, path.find("vscode") == std::string::npos ? writer() : editor(), home, {},
                             std::nullopt),
              Reason::outsideAppDataLocations())
        << path;
}

TEST(UninstallPathGuard, EditorExtensionsFolderOnARealHome) {
  testing::ScratchDir home;
  const std::string extensions = home / ".vscode/extensions";
  const auto judge = [&](const std::string& path) {
    return Guard::refusal(path, editor(), home.path(), {}, std::nullopt);
  };
  EXPECT_EQ(judge(extensions), std::nullopt) << "missing";
  std::filesystem::create_directories(extensions);
  EXPECT_EQ(judge(extensions), std::nullopt) << "a folder";
  EXPECT_EQ(judge(home.path() + "//.vscode/./extensions"), std::nullopt);
  EXPECT_EQ(judge(".vscode/extensions"), Reason::outsideAppDataLocations()) << "not absolute";

  std::filesystem::remove_all(home / ".vscode");
  std::filesystem::create_directories(home / ".vscode");
  std::ofstream(extensions) << "x";
  EXPECT_EQ(judge(extensions), Reason::outsideAppDataLocations()) << "a file";

  std::filesystem::remove(extensions);
  std::filesystem::create_directories(home / "elsewhere");
  ASSERT_EQ(::symlink((home / "elsewhere").c_str(), extensions.c_str()), 0);
  EXPECT_EQ(judge(extensions), Reason::outsideAppDataLocations()) << "a symbolic link";

  std::filesystem::remove(extensions);
  std::filesystem::remove(home / ".vscode");
  ASSERT_EQ(::symlink((home / "elsewhere").c_str(), (home / ".vscode").c_str()), 0);
  std::filesystem::create_directories(home / "elsewhere/extensions");
  EXPECT_EQ(judge(extensions), Reason::outsideAppDataLocations()) << "reached through a linked folder";

  std::filesystem::create_directories(home / "Library/Application Support");
  ASSERT_EQ(::symlink((home / "elsewhere").c_str(), (home / "Library/Application Support/Code").c_str()), 0);
  EXPECT_EQ(judge(home / "Library/Application Support/Code"), Reason::outsideAppDataLocations());
}

// The editor's data root is held without links for its test, and that held
// entry is what the removal gets: a link put in a folder's place afterwards
// does not move it.
TEST(UninstallPathGuard, EditorDataRootsComeWithTheChainTheTestWalked) {
  testing::ScratchDir home;
  const std::string support = home / "Library/Application Support";
  std::filesystem::create_directories(support + "/Code");
  std::filesystem::create_directories(home / "elsewhere/Code");

  auto judged = Guard::judge(support + "/Code", editor(), home.path(), {}, std::nullopt);
  EXPECT_EQ(judged.refusal, std::nullopt);
  ASSERT_TRUE(judged.held && judged.held->ok());
  std::filesystem::rename(support, home / "Library/Support.moved");
  ASSERT_EQ(::symlink((home / "elsewhere").c_str(), support.c_str()), 0);
  EXPECT_EQ(platform::currentLocation(judged.held->value()), home / "Library/Support.moved/Code");

  // Through the link now: refused, and nothing held.
  judged = Guard::judge(support + "/Code", editor(), home.path(), {}, std::nullopt);
  EXPECT_EQ(judged.refusal, Reason::outsideAppDataLocations());
  EXPECT_FALSE(judged.held);
  // Other paths are judged on their text alone.
  EXPECT_FALSE(Guard::judge(home / "Library/Caches/com.acme.writer", writer(), home.path(), {}, std::nullopt).held);
}

TEST(UninstallPathGuard, RootMatchesVendorTokensAndLetters) {
  EXPECT_EQ(Guard::libraryRootMatch("/Users/ann/Library/Caches/a/b", "/Users/ann", std::nullopt),
            (Guard::RootMatch{"/Users/ann/Library/Caches", "a/b", false}));
  EXPECT_EQ(Guard::libraryRootMatch("/Users/ann/Library/Caches", "/Users/ann/", std::nullopt),
            (Guard::RootMatch{"/Users/ann/Library/Caches", "", false}));
  EXPECT_EQ(Guard::libraryRootMatch("/x/y/z", "/Users/ann", "/x//y/"), (Guard::RootMatch{"/x/y", "z", true}));
  EXPECT_EQ(Guard::libraryRootMatch("/Users/ann/Library/Caches/a", "/Users/ann", "/Users/ann/Library/Caches"),
            (Guard::RootMatch{"/Users/ann/Library/Caches", "a", false}))
      << "the data roots come before the extra root";
  EXPECT_EQ(Guard::libraryRootMatch("/Users/ann/Library/Fonts/a", "/Users/ann", std::nullopt), std::nullopt);
  EXPECT_EQ(Guard::libraryDataRoots.size(), 12u);

  struct Case {
    std::string bundleId, token;
  };
  for (const auto& c : std::vector<Case>{{"com.Acme-Soft.writer", "acmesoft"},
                                         {"com..acme.writer", "acme"},
                                         {".acme", ""},
                                         {"acme", ""},
                                         {"", ""},
                                         {"com.Über_Tools.x", "übertools"},
                                         {"com.hp.scan", "hp"},
                                         {"com.\u0130stanbul.x", "i\u0307stanbul"}})
    EXPECT_EQ(Guard::vendorToken(c.bundleId), c.token) << c.bundleId;

  EXPECT_EQ(alphanumericsOnly("a-b_c d.1²٣\u0301!€"), "abcd1²٣\u0301");
  EXPECT_EQ(alphanumericsOnly("Ж-ж 中文"), "Жж中文");
  EXPECT_EQ(Guard::standardizedPath("/a//b/./c/"), "/a/b/c");
  EXPECT_EQ(Guard::standardizedPath("/"), "/");
}

TEST(UninstallGuard, ErrorsCarryTheReasonAndThePathAsPassed) {
  struct Case {
    Reason reason;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{{Reason::outsideAppDataLocations(), "outside app data locations"},
                                         {Reason::libraryFolderItself(), "a Library folder itself"},
                                         {Reason::belongsToMacOS(), "belongs to macOS"},
                                         {Reason::sharedByVendor(), "shared by several apps of one vendor"},
                                         {Reason::belongsTo("com.other.tool"), "belongs to com.other.tool"}})
    EXPECT_EQ(c.reason.text(), c.text);
  const auto error = UninstallGuard::makeError(Reason::belongsTo("com.corvane.zav"), "/Users/ann//x/");
  EXPECT_EQ(error.domain, "Corvane.UninstallGuard");
  EXPECT_EQ(error.code, 1200);
  EXPECT_EQ(error.description, "Not deleted (belongs to com.corvane.zav): /Users/ann//x/ [Corvane.UninstallGuard:1200]");
}

}  // namespace
}  // namespace corvane::safety
