/*
 * Checks how a path is judged for one application when other applications may also lay claim to
 * it. The outcome is allowed, shared with a claimant's path, owned by another application, or
 * unproven. One table of invented applications feeds most of the verdict checks, and each check
 * selects an owner and its rivals from it by key. The remaining tests take the parts below that
 * verdict one at a time: identifier matching, name variants, reading an owner from a bundle's
 * Info.plist, and comparing paths. Those last two work on a scratch folder with real files and
 * links, while the verdict checks use paths as plain text.
 */
#include "service/LeftoverOwnership.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "service/PathEquivalence.h"
#include "support/FakeHomeFolders.h"
#include "service/ServiceTestFiles.h"

namespace corvane::service {
namespace {

using Owner = LeftoverOwner;
using Verdict = LeftoverOwnershipVerdict;
using safety::UninstallSigningIdentity;

// The last two parameters are in the opposite order to the fields they fill: the aggregate takes
// the unreadable flag fourth and the foreign set fifth. Swapping the arguments here to match the
// parameter list would not build the intended identity.
UninstallSigningIdentity identity(std::string team, std::set<std::string> components, std::set<std::string> groups,
                                  std::set<std::string> foreign = {}, bool unreadable = false) {
  return {std::move(team), std::move(components), std::move(groups), unreadable, std::move(foreign)};
}

// The applications the ladder is judged with.
std::map<std::string, Owner> applications() {
  std::map<std::string, Owner> apps;
  // Two of the listed groups, group.com.corvane.zav and com.apple.notes.x, are traps. The table
  // expects both to belong to another application even though this one's signature lists them, so
  // a listing alone must not be enough.
  apps["writer"] = {"/Applications/Acme Writer.app", "com.acme.writer", "Acme Writer", "2.0", "acme",
                    identity("TEAMACME01", {"com.acme.writer.helper"},
                             {"group.com.acme.shared", "TEAMACME01.writer", "group.com.corvane.zav",
                              "com.apple.notes.x"})};
  // The same identifier, name and vendor at a second path, without a signing identity. With it
  // among the others, folders named after the writer become shared instead of allowed or unproven.
  apps["writerCopy"] = {"/Users/ann/Applications/Acme Writer.app", "com.acme.writer", "Acme Writer", "2.0",
                        "acme", std::nullopt};
  // Has the writer's team and also lists com.acme.writer.helper as a component, so a cache folder
  // of that name has two claimants and the verdict must name Suite.app.
  apps["suite"] = {"/Applications/Suite.app", "com.acme.suite", "Suite", "1.0", "acme",
                   identity("TEAMACME01", {"com.acme.writer.helper"}, {"group.com.acme.suite"})};
  // Its foreign set holds group.com.acme.shared, which is not among its own groups. That is still
  // enough to make the writer's group container shared, so the rows prove that both sets are
  // consulted.
  apps["other"] = {"/Applications/Other.app", "com.other.tool", "Other", "1.0", "other",
                   identity("TEAMOTHER1", {"com.other.tool.agent"}, {"group.com.other"}, {"group.com.acme.shared"})};
  // This name and identifier both begin with those of the stable edition below. The pair shows
  // that the longer name is not taken for the shorter one, nor the shorter for the longer.
  apps["beta"] = {"/Applications/Zeta Editor Beta.app", "com.zeta.editor-beta", "Zeta Editor Beta", "3.0", "zeta",
                  std::nullopt};
  apps["stable"] = {"/Applications/Zeta Editor.app", "com.zeta.editor", "Zeta Editor", "3.0", "zeta", std::nullopt};
  apps["sketch"] = {"/Applications/Sketchbook.app", "com.acme.sketchbook", "Sketchbook", "1.0", "acme",
                    std::nullopt};
  apps["editor"] = {"/Applications/Visual Studio Code.app", "com.microsoft.VSCode", "Code", "1.90", "microsoft",
                    identity("UBF8T346G9", {}, {})};
  apps["editorCopy"] = {"/opt/Visual Studio Code.app", "com.microsoft.VSCode", "Code", "1.89", "microsoft",
                        identity("UBF8T346G9", {}, {})};
  apps["codex"] = {"/Applications/Codex.app", "com.openai.codex", "Codex", "1.0", "openai",
                   identity("2DC432GLL2", {}, {})};
  // Equal to the codex entry in path, identifier and name, and different only in team. The extra
  // installer leftovers are allowed for the real team and refused here, so the team decides.
  apps["fakeCodex"] = {"/Applications/Codex.app", "com.openai.codex", "Codex", "1.0", "openai",
                       identity("OTHERTEAM1", {}, {})};
  apps["installerTool"] = {"/Applications/Installer Tool.app", "com.openai.codex.installer", "Installer Tool", "1.0",
                           "openai", std::nullopt};
  return apps;
}

// Group containers show the ladder well. A group listed by neither side is unproven, one listed
// just by the other application is that application's, and one the writer lists is allowed until
// another application claims it too. Matching a group is case-sensitive, so TEAMACME01.WRITER is
// unproven, yet the refusal of GROUP.COM.CORVANE.ZAV ignores case.
TEST(LeftoverOwnership, VerdictLadder) {
  const auto apps = applications();
  // Ends in a slash so that rows can append a folder directly. The row for Library itself
  // therefore spells out its path without this prefix.
  const std::string lib = "/Users/ann/Library/";
  const struct {
    // The folder decides how a last component is read. com.acme.writer.plist is allowed under
    // Preferences, where the suffix is dropped, but unproven under Containers, where the text must
    // match as it stands.
    std::string path;
    std::string owner;
    // May be empty, and may even include the owner: the second row lists the writer among its own
    // rivals and its bundle is still allowed.
    std::vector<std::string> others;
    // Expected outcome. A shared verdict also carries the claimant's bundle path, so a row fails
    // if the right kind is reported with the wrong application.
    Verdict verdict;
  } cases[] = {
      // The application itself, before anything else.
      {"/Applications/Acme Writer.app/", "writer", {"other"}, Verdict::allowed()},
      {"/Applications//Acme Writer.app", "writer", {"writer", "other"}, Verdict::allowed()},
      // Group containers.
      {lib + "Group Containers/group.com.corvane.zav", "writer", {}, Verdict::ownedByAnotherApp()},
      {lib + "Group Containers/GROUP.COM.CORVANE.ZAV", "writer", {}, Verdict::ownedByAnotherApp()},
      {lib + "Group Containers/com.apple.notes.x", "writer", {}, Verdict::ownedByAnotherApp()},
      {lib + "Group Containers/x.com.apple.y", "writer", {}, Verdict::ownedByAnotherApp()},
      {lib + "Group Containers/group.unlisted", "writer", {"other"}, Verdict::ownerUnproven()},
      {lib + "Group Containers/group.com.other", "writer", {"other"}, Verdict::ownedByAnotherApp()},
      {lib + "Group Containers/group.com.acme.shared", "writer", {"other"}, Verdict::shared("/Applications/Other.app")},
      {lib + "Group Containers/TEAMACME01.writer/Library", "writer", {"other"}, Verdict::allowed()},
      {lib + "Group Containers/TEAMACME01.writer", "writer", {"writerCopy"},
       Verdict::shared("/Users/ann/Applications/Acme Writer.app")},
      {lib + "Group Containers/TEAMACME01.WRITER", "writer", {}, Verdict::ownerUnproven()},  // exact text
      // A same-team application with an unreadable component might list it.
      {lib + "Group Containers/TEAMACME01.writer", "writer", {"suiteUnreadable"}, Verdict::ownerUnproven()},
      // The editor's extensions folder.
      {"/Users/ann/.vscode/extensions", "writer", {}, Verdict::ownedByAnotherApp()},
      {"/Users/ann/.vscode/extensions/", "editor", {}, Verdict::allowed()},
      {"/Users/ann/.vscode/extensions", "editor", {"editorCopy"}, Verdict::shared("/opt/Visual Studio Code.app")},
      // Library itself and a Library folder with nothing after it.
      {"/Users/ann/Library", "writer", {}, Verdict::ownerUnproven()},
      {lib + "Caches", "writer", {}, Verdict::ownerUnproven()},
      {"", "writer", {}, Verdict::ownerUnproven()},
      // Identifier levels.
      {lib + "Preferences/com.acme.writer.plist", "writer", {"other"}, Verdict::allowed()},
      {lib + "Preferences/COM.ACME.WRITER.plist.lockfile", "writer", {}, Verdict::allowed()},
      {lib + "Containers/com.acme.writer.plist", "writer", {}, Verdict::ownerUnproven()},
      {lib + "Containers/com.acme.writer/Data/x", "writer", {"other"}, Verdict::allowed()},
      {lib + "Application Scripts/com.acme.writer.helper", "writer", {}, Verdict::allowed()},
      {lib + "Caches/com.other.tool.agent", "writer", {"other"}, Verdict::ownedByAnotherApp()},
      {lib + "Caches/com.acme.writer.helper", "writer", {"other", "suite"}, Verdict::shared("/Applications/Suite.app")},
      {lib + "Caches/com.acme.writer", "writer", {"writerCopy"}, Verdict::shared("/Users/ann/Applications/Acme Writer.app")},
      {lib + "Saved Application State/com.acme.writer.savedState", "writer", {}, Verdict::allowed()},
      {lib + "Cookies/unrelated", "writer", {}, Verdict::ownerUnproven()},  // closed folder
      // A vendor folder lets the identifier test look one level deeper.
      {lib + "Application Support/Acme/com.acme.writer", "writer", {}, Verdict::allowed()},
      {lib + "Caches/Acme/com.acme.writer.helper/x", "writer", {}, Verdict::allowed()},
      {lib + "Application Support/Acme/com.other.tool.agent", "writer", {"other"}, Verdict::ownedByAnotherApp()},
      {lib + "Containers/Acme/com.acme.writer", "writer", {}, Verdict::ownerUnproven()},
      // Paths outside a Library folder: the last component alone.
      {"/opt/data/com.acme.writer", "writer", {}, Verdict::allowed()},
      {"/opt/data/Acme Writer", "writer", {}, Verdict::ownerUnproven()},
      // The name rule.
      {lib + "Application Support/Acme Writer", "writer", {}, Verdict::ownerUnproven()},
      {lib + "Application Support/Acme Writer", "writer", {"writerCopy"},
       Verdict::shared("/Users/ann/Applications/Acme Writer.app")},
      {lib + "Application Support/Zeta Editor Beta", "beta", {"stable"}, Verdict::allowed()},
      {lib + "Logs/Zeta Editor Beta 2", "beta", {}, Verdict::allowed()},
      {lib + "Application Support/Zeta Editor", "beta", {"stable"}, Verdict::ownerUnproven()},
      {lib + "Application Support/Zeta Editor Beta", "stable", {"beta"},
       Verdict::ownedByAnotherApp()},  // the edition claims its own folder
      {lib + "Application Support/Sketchbook 7", "sketch", {}, Verdict::ownerUnproven()},
      {lib + "Application Support/com.acme.sketchbook 7", "sketch", {}, Verdict::ownerUnproven()},
      {lib + "Application Support/Sketchbook", "sketch", {}, Verdict::ownerUnproven()},
      // Known extra leftovers of outside applications.
      {lib + "Preferences/com.openai.codex.installer.plist", "codex", {}, Verdict::allowed()},
      {lib + "Preferences/com.openai.codex.installer.plist", "codex", {"installerTool"},
       Verdict::shared("/Applications/Installer Tool.app")},
      {lib + "Application Support/com.openai.codex.installer", "fakeCodex", {"installerTool"},
       Verdict::ownedByAnotherApp()},
      {lib + "Preferences/com.openai.codex.installer.plist", "fakeCodex", {}, Verdict::ownerUnproven()},
  };

  // A changed copy of the suite goes into a second map because the first is const. Its listed
  // groups do not include TEAMACME01.writer, but with an unreadable component that absence proves
  // nothing, so the row expects unproven instead of allowed.
  auto apps2 = apps;
  apps2["suiteUnreadable"] = apps.at("suite");
  apps2["suiteUnreadable"].signingIdentity->hasUnreadableComponents = true;
  for (const auto& c : cases) {
    std::vector<Owner> others;
    // Looking names up with at() makes a misspelled key throw, where operator[] would quietly
    // insert an empty application and change what the row tests.
    for (const auto& name : c.others) others.push_back(apps2.at(name));
    const auto verdict =
        leftoverOwnershipVerdict(c.path, apps2.at(c.owner), others, std::string("/Users/ann"));
    // The kind is printed as a number next to the claimant's path, because one loop runs the whole
    // table and the failing row must be identifiable from the message.
    EXPECT_EQ(verdict, c.verdict) << c.path << " for " << c.owner << " (got kind "
                                  << static_cast<int>(verdict.kind) << " " << verdict.claimantPath << ")";
  }
}

// A rival from the same vendor without a signature cannot be shown not to use the group. Compare
// the table, where a rival signed by a different team leaves the same container allowed.
TEST(LeftoverOwnership, GroupOfAnUnsignedSameVendorApplicationIsUnproven) {
  auto apps = applications();
  Owner unsigned_ = apps.at("sketch");  // vendor "acme", no identity
  std::vector<Owner> others = {unsigned_};
  EXPECT_EQ(leftoverOwnershipVerdict("/Users/ann/Library/Group Containers/TEAMACME01.writer",
                                                    apps.at("writer"), others, std::string("/Users/ann")),
            Verdict::ownerUnproven());
  // Without a home folder the editor rule does not apply.
  EXPECT_EQ(leftoverOwnershipVerdict("/Users/ann/.vscode/extensions", apps.at("writer"), {},
                                                    std::nullopt),
            Verdict::ownerUnproven());
}

// The last argument of the identifier test permits preference-file endings. With it,
// Com.Acme.Writer.LSSharedFileList.plist matches regardless of case; without it even
// com.acme.writer.plist fails. It does not open the door to other endings, as the .log line shows.
TEST(LeftoverOwnership, IdentifierAndNameVariantTests) {
  const auto apps = applications();
  const auto& writer = apps.at("writer");
  EXPECT_TRUE(matchesOwnerIdentifier("com.acme.writer.helper", writer, false));
  EXPECT_TRUE(matchesOwnerIdentifier("Com.Acme.Writer.LSSharedFileList.plist", writer, true));
  EXPECT_FALSE(matchesOwnerIdentifier("com.acme.writer.plist", writer, false));
  EXPECT_FALSE(matchesOwnerIdentifier("com.acme.writer.log", writer, true));
  // With the identifier cleared and the identity gone, an empty text would equal the empty
  // identifier, and so would ".plist" once its suffix is dropped. Both must fail, or an
  // application without an identifier would claim unrelated files.
  Owner empty = writer;
  empty.bundleIdentifier.clear();
  empty.signingIdentity.reset();
  EXPECT_FALSE(matchesOwnerIdentifier("", empty, true));
  EXPECT_FALSE(matchesOwnerIdentifier(".plist", empty, true));

  // Both the order and the count are fixed by this comparison. The bundle's file name without its
  // extension equals the application name here, and the text appears once.
  EXPECT_EQ(ownerNameCandidates(writer),
            (std::vector<std::string>{"Acme Writer", "Acme Writer.app"}));

  // A number in the name counts as part of it. "Sketchpad5 Data" matches although the space is
  // missing and a word follows, while "Sketchpad 4" and plain "Sketchpad" do not.
  const Owner pad5 = {"/Applications/Sketchpad 5.app", "com.maker.pad5", "Sketchpad 5", "5.0", "maker",
                      std::nullopt};
  EXPECT_TRUE(matchesOwnerNameVariant("Sketchpad 5", pad5));
  EXPECT_TRUE(matchesOwnerNameVariant("Sketchpad5 Data", pad5));
  EXPECT_FALSE(matchesOwnerNameVariant("Sketchpad 4", pad5));  // another version
  EXPECT_FALSE(matchesOwnerNameVariant("Sketchpad", pad5));    // fewer words
  const Owner tool5 = {"/Applications/Tool 5.app", "com.maker.tool5", "Tool 5", "5.0", "maker", std::nullopt};
  EXPECT_FALSE(matchesOwnerNameVariant("Tool 5", tool5));  // no distinctive word
  // Differs from the next owner by one word: "Beta" lets the full name match, "Pro" does not. Even
  // an exact copy of the application's name is refused when it holds nothing distinctive.
  const Owner generic = {"/Applications/Photo Tool Beta.app", "x.y", "Photo Tool Beta", "1", "y", std::nullopt};
  EXPECT_TRUE(matchesOwnerNameVariant("Photo Tool Beta", generic));  // "beta" is distinctive
  const Owner onlyGeneric = {"/Applications/Photo Tool Pro.app", "x.y", "Photo Tool Pro", "1", "y", std::nullopt};
  EXPECT_FALSE(matchesOwnerNameVariant("Photo Tool Pro", onlyGeneric));  // no variant word
  const Owner vendorOnly = {"/Applications/Zeta Beta.app", "com.zeta.x", "Zeta CE", "1", "Zeta", std::nullopt};
  EXPECT_FALSE(matchesOwnerNameVariant("Zeta CE", vendorOnly));  // the only long word is the vendor
}

// Builds bundles that hold nothing but an Info.plist, then checks which key supplies each field
// and what replaces a missing or unusable one.
TEST(LeftoverOwnership, OwnerOfABundle) {
  testing::ScratchDir dir;
  // Returns the bundle's path so that it can go straight to the function under test. No executable
  // or signature is written, which is why the owners have no signing identity.
  const auto write = [&](const std::string& bundle, const std::string& plist) {
    testing::writeFile(dir / (bundle + "/Contents/Info.plist"),
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + plist +
                           "</dict></plist>\n");
    return dir / bundle;
  };
  const auto full = write("Full.app", "<key>CFBundleIdentifier</key><string>com.maker.full</string>"
                                      "<key>CFBundleName</key><string>Full Name</string>"
                                      "<key>CFBundleDisplayName</key><string>Display</string>"
                                      "<key>CFBundleShortVersionString</key><string>4.2</string>");
  // Both name keys are present here, and CFBundleName wins over CFBundleDisplayName. The vendor is
  // the second piece of the identifier, so com.maker.full gives "maker".
  auto owner = leftoverOwner(full);
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->path, full);
  EXPECT_EQ(owner->bundleIdentifier, "com.maker.full");
  EXPECT_EQ(owner->name, "Full Name");
  EXPECT_EQ(owner->version, "4.2");
  EXPECT_EQ(owner->vendor, "maker");
  EXPECT_FALSE(owner->signingIdentity);  // unsigned

  // Combines several fallbacks. The upper-case extension is accepted, the integer name is passed
  // over for the display name, and the missing version becomes "1.0". Splitting "..Dotless.."
  // leaves one piece, too few for a vendor, so the name stands in.
  const auto display = write("Display.APP", "<key>CFBundleIdentifier</key><string>..Dotless..</string>"
                                            "<key>CFBundleName</key><integer>3</integer>"
                                            "<key>CFBundleDisplayName</key><string>Shown</string>");
  owner = leftoverOwner(display);
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->name, "Shown");
  EXPECT_EQ(owner->version, "1.0");
  EXPECT_EQ(owner->vendor, "Shown");  // one piece: the name

  // With neither name key present, the name comes from the folder, and the trailing slash added
  // below must not leave it empty.
  const auto bare = write("Bare Name.app", "<key>CFBundleIdentifier</key><string>org.Vendor.bare</string>");
  owner = leftoverOwner(bare + "/");
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->name, "Bare Name");
  EXPECT_EQ(owner->vendor, "Vendor");  // its own letter case

  // The three refusals each have a different cause: no identifier, an extension other than .app,
  // and a bundle that does not exist. An owner is not built from partial data in these cases.
  EXPECT_FALSE(leftoverOwner(write("NoId.app", "<key>CFBundleName</key><string>x</string>")));
  EXPECT_FALSE(leftoverOwner(write("Tool.bundle", "<key>CFBundleIdentifier</key><string>a.b</string>")));
  EXPECT_FALSE(leftoverOwner(dir / "Missing.app"));
}

TEST(LeftoverOwnership, PathEquivalence) {
  testing::ScratchDir dir;
  testing::makeFolders(dir / "real/App.app");
  // Gives the same bundle two spellings, link/App.app and real/App.app, which can be recognised as
  // equal just by resolving the link on disk.
  ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
  const corvane::testing::FakeHomeFolders homes("/Users/ann", "ann", "/Users/ann");
  // Neither path needs to exist: "/a/b/../c/" reduces to "/a/c" by dropping the dot-dot pair and
  // the trailing slash.
  EXPECT_TRUE(pathsAreEquivalent("/a/b/../c/", "/a/c", homes));
  EXPECT_TRUE(pathsAreEquivalent(dir / "link/App.app", dir / "real/App.app", homes));
  EXPECT_FALSE(pathsAreEquivalent(dir / "real/App.app", dir / "real/Other.app", homes));
  EXPECT_FALSE(pathsAreEquivalent("/a/B", "/a/b", homes));
  EXPECT_TRUE(pathListContainsEquivalent({"/x", dir / "link/App.app/"}, dir / "real/App.app", homes));
  EXPECT_FALSE(pathListContainsEquivalent({}, "/x", homes));
  // An entry below the path is not a match. The list is searched for equal paths, not for ones
  // that contain each other.
  EXPECT_FALSE(pathListContainsEquivalent({"/x/y"}, "/x", homes));
  // "~" is the given process home folder, not this process's.
  EXPECT_TRUE(pathsAreEquivalent("~/Applications/App.app", "/Users/ann/Applications/App.app", homes));
  EXPECT_FALSE(pathsAreEquivalent("~/Applications/App.app", "/root/Applications/App.app", homes));
}

}  // namespace
}  // namespace corvane::service
