/*
 * Builds real application bundles in a scratch folder and checks how their identifier is read and
 * when isCorvaneAppInstalled counts one as the installed application. Helpers write
 * Contents/Info.plist as XML or binary, and each search test then passes the scratch folder's
 * "home" and "root" subfolders as the user's home and the system root. The result therefore
 * depends on the tree a test has laid out, not on what the machine has installed. The last test
 * also switches to another user, because it is about folder permissions.
 */
#include "service/MainApplication.h"

#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "safety/DeletionSafety.h"
#include "service/ServiceTestFiles.h"
#include "support/FakeHomeFolders.h"
#include "support/PropertyListFixtures.h"
#include "support/TestUser.h"

namespace corvane::service {
namespace {

using testing::ScratchDir;
using testing::writeFile;

// The identifier goes into the XML unescaped, so it must not contain characters such as & or <.
std::string xmlInfoPlist(const std::string& identifier) {
  return corvane::testing::xmlDocument("<dict><key>CFBundleName</key><string>Corvane</string>"
                                       "<key>CFBundleIdentifier</key><string>" +
                                       identifier + "</string></dict>");
}

// The dictionary takes ownership of the string node, so the single plist_free releases both. The
// bytes are already in a std::string by then and outlive the tree.
std::string binaryInfoPlist(const std::string& identifier) {
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string(identifier.c_str()));
  std::string data = corvane::testing::libplistBytes(dict, corvane::testing::PlistFormat::binary);
  plist_free(dict);
  return data;
}

void makeBundle(const std::string& bundle, const std::string& infoPlist) {
  writeFile(bundle + "/Contents/Info.plist", infoPlist);
}

TEST(BundleIdentifier, ReadsXmlAndBinaryPropertyLists) {
  ScratchDir folder;
  makeBundle(folder / "Xml.app", xmlInfoPlist("com.corvane.zav"));
  makeBundle(folder / "Binary.app", binaryInfoPlist("com.example.binary"));
  makeBundle(folder / "Empty.app", xmlInfoPlist(""));
  makeBundle(folder / "Garbage.app", "this is not a property list");
  // A valid property list whose root is an array has no key to look up. The next bundle has the
  // right key but an integer as its value. Neither may yield an identifier.
  makeBundle(folder / "Array.app", "<plist version=\"1.0\"><array><string>x</string></array></plist>");
  makeBundle(folder / "Number.app",
             "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><integer>7</integer></dict></plist>");
  // Contents exists here without an Info.plist. Missing.app in the loop below is never created,
  // which covers a bundle path that does not exist.
  testing::makeFolders(folder / "NoPlist.app/Contents");

  EXPECT_EQ(safety::DeletionSafety::bundleIdentifier(folder / "Xml.app"), "com.corvane.zav");
  EXPECT_EQ(safety::DeletionSafety::bundleIdentifier(folder / "Binary.app"), "com.example.binary");
  for (const char* name : {"Empty.app", "Garbage.app", "Array.app", "Number.app", "NoPlist.app", "Missing.app"}) {
    EXPECT_FALSE(safety::DeletionSafety::bundleIdentifier(folder / name).has_value()) << name;
  }
}

// The user database's home; the process's own home is never used.
corvane::testing::FakeHomeFolders fixedHome(std::string home) {
  // The last argument is a path no test creates, so a search that used it would miss the bundles
  // placed under "home/".
  return corvane::testing::FakeHomeFolders(std::move(home), "ann", "/process/home/never/used");
}

// The depth limit shows in Suite/Corvane.app, which is found, against Suite/Deeper/Corvane.app,
// which is not. The ".app" ending matches in either case, but the identifier must match exactly:
// neither the longer ".helper" one nor the upper-case one counts.
TEST(IsCorvaneAppInstalled, FindsTheBundleInTheApplicationFoldersAndOneLevelBelow) {
  const struct {
    const char* bundle;  // relative to the temporary folder ("home/..." or "root/...")
    std::string infoPlist;
    bool installed;
  } cases[] = {
      {"root/Applications/Corvane.app", xmlInfoPlist("com.corvane.zav"), true},
      {"root/Applications/Suite/Corvane.app", binaryInfoPlist("com.corvane.zav"), true},
      {"root/Applications/Utilities/Corvane.APP", xmlInfoPlist("com.corvane.zav"), true},
      {"root/System/Applications/Corvane.app", xmlInfoPlist("com.corvane.zav"), true},
      {"root/System/Applications/Utilities/Corvane.app", xmlInfoPlist("com.corvane.zav"), true},
      {"home/Applications/Corvane.app", xmlInfoPlist("com.corvane.zav"), true},
      {"home/Applications/Tools/Corvane.app", xmlInfoPlist("com.corvane.zav"), true},
      {"root/Applications/Suite/Deeper/Corvane.app", xmlInfoPlist("com.corvane.zav"), false},
      {"root/Applications/Other.app/Contents/Helpers/Corvane.app", xmlInfoPlist("com.corvane.zav"), false},
      {"root/Applications/Corvane.app", xmlInfoPlist("com.corvane.zav.helper"), false},
      {"root/Applications/Corvane.app", xmlInfoPlist("COM.CORVANE.ZAV"), false},
      {"root/Applications/Corvane", xmlInfoPlist("com.corvane.zav"), false},
      {"root/Library/Corvane.app", xmlInfoPlist("com.corvane.zav"), false},
  };
  // Each case gets a new scratch folder. Several cases share the path
  // root/Applications/Corvane.app, and a bundle left over from an earlier one could decide a later
  // result.
  for (const auto& c : cases) {
    ScratchDir folder;
    makeBundle(folder / c.bundle, c.infoPlist);
    EXPECT_EQ(isCorvaneAppInstalled(fixedHome(folder / "home"), folder / "root"), c.installed) << c.bundle;
  }
}

// The link's target is a complete bundle with the right identifier, so being a link is what rules
// it out.
TEST(IsCorvaneAppInstalled, LinkedBundleDoesNotCount) {
  ScratchDir folder;
  makeBundle(folder / "elsewhere/Corvane.app", xmlInfoPlist("com.corvane.zav"));
  testing::makeFolders(folder / "root/Applications");
  ASSERT_EQ(::symlink((folder / "elsewhere/Corvane.app").c_str(), (folder / "root/Applications/Corvane.app").c_str()),
            0);
  EXPECT_FALSE(isCorvaneAppInstalled(fixedHome(folder / "home"), folder / "root"));
}

TEST(IsCorvaneAppInstalled, NoApplicationFoldersAtAll) {
  ScratchDir folder;
  EXPECT_FALSE(isCorvaneAppInstalled(fixedHome(folder / "home"), folder / "root"));
}

TEST(IsCorvaneAppInstalled, AnApplicationFolderThatCannotBeListedStillLeadsToItsUtilities) {
  CORVANE_SKIP_WITHOUT_TEST_USER();
  ScratchDir folder;
  ::chmod(folder.path().c_str(), 0755);
  // The folders on the way are then opened up explicitly, so that the creating user's umask cannot
  // keep the test user out. Just root/Applications stays restricted.
  makeBundle(folder / "root/Applications/Utilities/Corvane.app", xmlInfoPlist("com.corvane.zav"));
  for (const char* path : {"root", "root/Applications/Utilities", "root/Applications/Utilities/Corvane.app",
                           "root/Applications/Utilities/Corvane.app/Contents"})
    ::chmod((folder / path).c_str(), 0755);
  ::chmod((folder / "root/Applications/Utilities/Corvane.app/Contents/Info.plist").c_str(), 0644);
  ::chmod((folder / "root/Applications").c_str(), 0711);  // searchable, not listable
  // With mode 0711 the test user can pass through root/Applications by name but cannot read its
  // entries. The bundle is thus found only if Utilities is tried by name and not just discovered
  // by listing its parent. The answer comes back as an int, 1 for installed.
  const int installed = corvane::testing::runAsTestUser(
      [&] { return isCorvaneAppInstalled(fixedHome(folder / "home"), folder / "root") ? 1 : 0; });
  EXPECT_EQ(installed, 1);
}

}  // namespace
}  // namespace corvane::service
