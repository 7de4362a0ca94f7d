/*
 * Checks which paths may be deleted, which count as application bundles, and how installed bundles
 * and their identifiers are found. Verdicts are tested first on plain text with an invented home
 * folder, then on scratch folders with real symbolic links, where the resolved place counts as
 * well. Bundle discovery runs on trees built by the fixtures, and its results are compared as sets
 * because the order of a folder listing is not fixed. Each test that touches the disk owns a
 * ScratchDir, so the tests can run in any order.
 */
#include "safety/DeletionSafety.h"

#include <gtest/gtest.h>

#include "support/DeletionFixtures.h"

namespace corvane::safety {
namespace {

using testing::ScratchDir;
using Verdict = DeletionSafety::Verdict;

TEST(DeletionSafety, ProtectsRootsSystemFoldersAndTheHomeFolders) {
  // Protection comes in two kinds. System folders cover what lies below them, so
  // /usr/local/bin/tool is refused, while home folders cover only themselves, so Documents is
  // refused but Documents/report.txt is allowed. Names are compared as whole components, which
  // keeps /usrlocal clear of /usr. Doubled slashes, dots and parent steps are worked out first:
  // Documents/../Library is judged as Library.
  const struct {
    const char* path;
    Verdict verdict;
  } cases[] = {
      {"relative/path", Verdict::notAbsolute},
      {"", Verdict::notAbsolute},
      {"~/Documents", Verdict::notAbsolute},
      {"/", Verdict::protectedLocation},
      {"/Users", Verdict::protectedLocation},
      {"/Users/", Verdict::protectedLocation},
      {"/home", Verdict::protectedLocation},
      {"/Users/ann", Verdict::protectedLocation},
      {"/Users/ann/Documents", Verdict::protectedLocation},
      {"/Users/ann/Documents/", Verdict::protectedLocation},
      {"/Users/ann//Public/.", Verdict::protectedLocation},
      {"/Users/ann/Documents/report.txt", Verdict::allowed},
      {"/Users/ann/Desktop/x", Verdict::allowed},
      {"/Users/ann/Documents/../Library", Verdict::protectedLocation},
      {"/usr", Verdict::protectedLocation},
      {"/usr/local/bin/tool", Verdict::protectedLocation},
      {"/usrlocal", Verdict::allowed},
      {"/private/etc/hosts", Verdict::protectedLocation},
      {"/etc/hosts", Verdict::protectedLocation},
      {"/private/var/folders/ab/file", Verdict::allowed},
      {"/Applications/Foo.app", Verdict::allowed},
  };
  for (const auto& c : cases) EXPECT_EQ(DeletionSafety::verdict(c.path, "/Users/ann"), c.verdict) << c.path;
}

// The text and the held entry's real place judged in one call: either
// refused is the verdict, the text's own first.
TEST(DeletionSafety, JudgesTheTextAndTheHeldLocationTogether) {
  // An empty optional means that no real place is known, and the text alone decides.
  const std::optional<std::string> none;
  // The row with relative/x and /usr/share shows the order: both halves are refused, for different
  // reasons, and the reason belonging to the text is the one returned.
  const struct {
    const char* path;
    std::optional<std::string> location;
    Verdict verdict;
  } cases[] = {
      {"/Users/ann/Desktop/x", none, Verdict::allowed},
      {"/Users/ann/Desktop/x", std::string("/Users/ann/Desktop/x"), Verdict::allowed},
      {"/Users/ann/Desktop/x", std::string("/Users/ann/Documents"), Verdict::protectedLocation},
      {"/Users/ann/Desktop/x", std::string("/usr/share"), Verdict::protectedLocation},
      {"/Users/ann/Documents", std::string("/Users/ann/Desktop/x"), Verdict::protectedLocation},
      {"relative/x", std::string("/usr/share"), Verdict::notAbsolute},
      {"/usr", none, Verdict::protectedLocation},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DeletionSafety::verdict(c.path, c.location, "/Users/ann"), c.verdict)
        << c.path << " at " << c.location.value_or("(none held)");
}

TEST(DeletionSafety, JudgesTheResolvedFormToo) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  testing::fs::create_directories(home + "/Documents");
  // By its text this link is an ordinary item in the home folder. Only its target is protected, so
  // a verdict made from the text alone would allow it.
  ASSERT_EQ(::symlink("/usr/share", (home + "/link").c_str()), 0);
  ASSERT_EQ(::symlink((home + "/Documents").c_str(), (scratch / "docs").c_str()), 0);
  EXPECT_EQ(DeletionSafety::verdict(home + "/link", home), Verdict::protectedLocation);
  // A trailing slash makes the system follow a link, so this spelling is checked separately from
  // the one above.
  EXPECT_EQ(DeletionSafety::verdict(home + "/link/", home), Verdict::protectedLocation);
  EXPECT_EQ(DeletionSafety::verdict(scratch / "docs", home), Verdict::protectedLocation);
  // This file does not exist, yet the link above it is still resolved. The result is a path one
  // level below Documents, where deleting is allowed.
  EXPECT_EQ(DeletionSafety::verdict(scratch / "docs/file", home), Verdict::allowed);
  // A home folder given through a link protects its real place too, which
  // is how the resolved form names it.
  ASSERT_EQ(::symlink(home.c_str(), (scratch / "linked-home").c_str()), 0);
  EXPECT_EQ(DeletionSafety::verdict(home + "/Documents", scratch / "linked-home"), Verdict::protectedLocation);
  EXPECT_EQ(DeletionSafety::verdict(home, scratch / "linked-home"), Verdict::protectedLocation);
  EXPECT_EQ(DeletionSafety::verdict(home + "/Documents/x", scratch / "linked-home"), Verdict::allowed);
  // Canonically equal spellings of a protected home folder are the same text.
  EXPECT_EQ(DeletionSafety::verdict("/Users/jose\u0301/Music", "/Users/jos\u00E9"), Verdict::protectedLocation);
}

TEST(DeletionSafety, RecognisesApplicationBundles) {
  // The ending is matched without regard to case, a trailing slash is ignored, and something must
  // stand before it, so a bare .app is no bundle. The general verdict comes first: /Applications
  // is reported as protected and Foo.app as not absolute, not as a wrong kind of item.
  const struct {
    const char* path;
    Verdict verdict;
  } cases[] = {{"/Applications/Foo.app", Verdict::allowed},     {"/Applications/FOO.APP/", Verdict::allowed},
               {"/Applications/.app", Verdict::notAppBundle},   {"/Applications/Foo", Verdict::notAppBundle},
               {"/Applications", Verdict::protectedLocation},   {"Foo.app", Verdict::notAbsolute},
               {"/Users/ann/x.app", Verdict::allowed}};
  for (const auto& c : cases) EXPECT_EQ(DeletionSafety::appBundleVerdict(c.path, "/Users/ann"), c.verdict) << c.path;
}

TEST(DeletionSafety, FindsBundlesInApplicationsFoldersOnlyWithoutLinks) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  testing::fs::create_directories(home + "/Applications/Real.app");
  // Both links lead to a real bundle in an applications folder, so judging only the resolved path
  // would accept them. The first is a link at the bundle itself, the second at a folder above it.
  ASSERT_EQ(::symlink((home + "/Applications/Real.app").c_str(), (home + "/Applications/Linked.app").c_str()), 0);
  ASSERT_EQ(::symlink((home + "/Applications").c_str(), (scratch / "apps").c_str()), 0);

  // The test does not create this bundle, so the answer comes from its path. It also shows that a
  // bundle in a subfolder of /Applications counts.
  EXPECT_TRUE(DeletionSafety::isAppInApplicationsFolder("/Applications/Utilities/Tool.app", home));
  EXPECT_TRUE(DeletionSafety::isAppInApplicationsFolder(home + "/Applications/Real.app", home));
  EXPECT_FALSE(DeletionSafety::isAppInApplicationsFolder(home + "/Desktop/Foo.app", home));
  EXPECT_FALSE(DeletionSafety::isAppInApplicationsFolder(home + "/Applications/Linked.app", home));
  EXPECT_FALSE(DeletionSafety::isAppInApplicationsFolder(scratch / "apps/Real.app", home));
  EXPECT_FALSE(DeletionSafety::isAppInApplicationsFolder("/Applications/Foo", home));
  EXPECT_FALSE(DeletionSafety::isAppInApplicationsFolder("Applications/Foo.app", home));
}

TEST(DeletionSafety, MakesErrorsWithTheReason) {
  const char* texts[] = {"Not deleted (not an absolute path) [CorvaneHelper.DeletionSafety:1400]",
                         "Not deleted (protected location, never deleted as a whole) [CorvaneHelper.DeletionSafety:1400]",
                         "Not deleted (not an application bundle) [CorvaneHelper.DeletionSafety:1400]"};
  for (int reason = 0; reason < 3; ++reason) {
    const auto error = DeletionSafety::makeError(reason);
    // Domain and code are the same for all three reasons, so the description alone tells them
    // apart.
    EXPECT_TRUE(error.is("CorvaneHelper.DeletionSafety", 1400));
    EXPECT_EQ(error.description, texts[reason]);
  }
  // A reason outside 0 to 2 falls back to the last text, so an unknown number still gives a usable
  // error.
  EXPECT_EQ(DeletionSafety::makeError(7).description, texts[2]);
}

TEST(DeletionSafety, CollectsInstalledBundlesOneLevelDeep) {
  ScratchDir scratch;
  const std::string root = scratch / "Applications";
  testing::makeBundle(root + "/Foo.app", "com.example.foo");
  testing::makeBundle(root + "/Suite/Bar.app", "com.example.bar");
  // Two folders below the root is one too many: Suite is searched, Suite/Sub is not.
  testing::makeBundle(root + "/Suite/Sub/Baz.app", "com.example.baz");
  // A bundle is not searched for further bundles, so this one must stay out of both results.
  testing::makeBundle(root + "/Foo.app/Contents/Inner.app", "com.example.inner");
  // A folder counts as a bundle by its name alone. This one has no property list, and the next two
  // have an identifier that is empty or not a string, so all three appear among the bundles but
  // not among the identifiers.
  testing::fs::create_directories(root + "/NoId.app");
  testing::writeFile(root + "/Empty.app/Contents/Info.plist", testing::xmlInfoPlist("<string></string>"));
  testing::writeFile(root + "/Number.app/Contents/Info.plist", testing::xmlInfoPlist("<integer>5</integer>"));
  ASSERT_EQ(::symlink((root + "/Foo.app").c_str(), (root + "/Link.app").c_str()), 0);

  // The second root does not exist and is passed over without spoiling what the first one gives.
  const auto bundles = DeletionSafety::installedAppBundles({root, scratch / "missing"});
  EXPECT_EQ(bundles, (std::set<std::string>{root + "/Empty.app", root + "/Foo.app", root + "/NoId.app",
                                            root + "/Number.app", root + "/Suite/Bar.app"}));
  EXPECT_EQ(DeletionSafety::installedBundleIdentifiers({root}),
            (std::set<std::string>{"com.example.bar", "com.example.foo"}));
  // This is a vector, so the order matters as well: the fixed roots come first and the one in the
  // home folder last.
  EXPECT_EQ(DeletionSafety::applicationRoots("/Users/ann"),
            (std::vector<std::string>{"/Applications", "/Applications/Utilities", "/System/Applications",
                                      "/System/Applications/Utilities", "/Users/ann/Applications"}));
}

TEST(DeletionSafety, ReadsBinaryPropertyListsAndIgnoresFifos) {
  ScratchDir scratch;
  // A binary property list: { CFBundleIdentifier = "com.b" }.
  const unsigned char binary[] = {
      'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xD1, 0x01, 0x02, 0x5F, 0x10, 0x12, 'C', 'F', 'B', 'u', 'n', 'd',
      'l', 'e', 'I', 'd', 'e', 'n', 't', 'i', 'f', 'i', 'e', 'r', 0x55, 'c', 'o', 'm', '.', 'b', 0x08, 0x0B,
      0x20, 0,    0,   0,   0,   0,   0,   1,   1,    0,    0,    0,    0,    0,    0,    0,    3,    0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0x26};
  // The length is given explicitly because the data contains zero bytes, and a plain C string
  // would stop at the first of them.
  testing::writeFile(scratch / "B.app/Contents/Info.plist",
                     std::string(reinterpret_cast<const char*>(binary), sizeof binary));
  EXPECT_EQ(DeletionSafety::bundleIdentifier(scratch / "B.app"), "com.b");
  testing::fs::create_directories(scratch / "F.app/Contents");
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here. A
  // reader that opened it like a regular file would stall the test.
  ASSERT_EQ(::mkfifo((scratch / "F.app/Contents/Info.plist").c_str(), 0600), 0);
  EXPECT_FALSE(DeletionSafety::bundleIdentifier(scratch / "F.app"));  // and does not hang
}

}  // namespace
}  // namespace corvane::safety
