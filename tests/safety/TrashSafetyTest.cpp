/*
 * Checks when an item must not be moved to the Trash: it is already in one, lies in a
 * system-managed location, or contains something that blocks the move. The first tests judge paths
 * against a fixed environment, mostly as plain text. The BlockingItem tests build real trees in a
 * scratch folder and read file flags from a map, except for one that sets a real attribute. Tests
 * that need special rights skip themselves where they can tell that these are not available.
 */
#include "safety/TrashSafety.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include "support/DeletionFixtures.h"

namespace corvane::safety {
namespace {

using testing::ScratchDir;
using Refusal = TrashSafety::Refusal;

// A fixed environment, so the path tests give the same answers on any machine. The mount points
// matter because each one can have its own trash folder at its top.
TrashSafety::Environment annEnvironment() {
  TrashSafety::Environment environment;
  environment.trashHome = "/Users/ann";
  environment.trashFolders.homeTrashes = {"/Users/ann/.local/share/Trash"};
  environment.trashFolders.mountPoints = {"/", "/media/usb"};
  return environment;
}

// The places are matched by whole, case-sensitive components. ".Trashes" counts inside a volume's
// folder, not directly below "/Volumes", and ".Trash-1000" counts at the top of a listed mount
// point. A folder merely named Trash is ordinary.
TEST(TrashSafety, KnowsWhatIsInsideATrash) {
  const auto environment = annEnvironment();
  const struct {
    const char* path;
    bool inside;
  } cases[] = {
      {"/Users/ann/.Trash", true},
      {"/Users/ann/.Trash/x", true},
      {"/Users/ann/Library/Mobile Documents/.Trash/y", true},
      {"/Volumes/Disk/.Trashes/501/z", true},
      {"/Volumes/Disk/.Trashes", true},
      {"/Volumes/.Trashes/x", false},
      {"/Users/ann/.Trashcan", false},
      {"/Users/ann/.trash/x", false},  // case-sensitive
      {"/Users/ann/.local/share/Trash/files/a", true},
      {"/media/usb/.Trash-1000/files/a", true},
      {"/.Trash-0", true},
      {"/Users/ann/Documents/Trash", false},
  };
  for (const auto& c : cases) EXPECT_EQ(TrashSafety::isInsideTrash(c.path, environment), c.inside) << c.path;
}

// Locations match at a component border and from the root: "/tmp/x" is managed, "/tmpfoo" and
// "/home/ann/tmp" are not.
TEST(TrashSafety, KnowsSystemManagedLocations) {
  const struct {
    const char* path;
    bool managed;
  } cases[] = {{"/tmp", true},  {"/tmp/x", true},        {"/tmpfoo", false},    {"/private/var/folders/ab/x", true},
               {"/var/tmp/y", true}, {"/System/Library", true}, {"/dev/null", true}, {"/devices", false},
               {"/home/ann/tmp", false}};
  for (const auto& c : cases) EXPECT_EQ(TrashSafety::isSystemManagedLocation(c.path), c.managed) << c.path;
}

// One call judges the text and where its held entry really is.
TEST(TrashSafety, RefusesTheTextOrTheHeldLocation) {
  const auto environment = annEnvironment();
  // The second argument is where the opened entry really lies. A harmless text does not help if
  // that place is in a trash or system-managed, as the later calls show.
  EXPECT_EQ(TrashSafety::heldLocationRefusal("/Users/ann/x", "", environment), std::nullopt);
  EXPECT_EQ(TrashSafety::heldLocationRefusal("/Users/ann/x", "/Users/ann/x", environment), std::nullopt);
  EXPECT_EQ(TrashSafety::heldLocationRefusal("/Users/ann/x", "/Users/ann/.Trash/x", environment),
            Refusal::alreadyInTrash());
  EXPECT_EQ(TrashSafety::heldLocationRefusal("/Users/ann/x", "/var/tmp/x", environment),
            Refusal::systemManagedLocation());
  // The text's own refusal comes first.
  EXPECT_EQ(TrashSafety::heldLocationRefusal("/tmp/x", "/Users/ann/.Trash/x", environment),
            Refusal::systemManagedLocation());
}

// Both the written path and the path behind links are judged. ".." is worked out first, so
// "Documents/../.Trash/x" counts as inside the Trash.
TEST(TrashSafety, RefusesLocationsInEitherForm) {
  ScratchDir scratch;
  const auto environment = annEnvironment();
  ASSERT_EQ(::symlink("/var/tmp", (scratch / "to-var-tmp").c_str()), 0);
  EXPECT_EQ(TrashSafety::locationRefusal("/private/var/folders/x/file", environment),
            Refusal::systemManagedLocation());
  EXPECT_EQ(TrashSafety::locationRefusal("/Users/ann/.Trash/", environment), Refusal::alreadyInTrash());
  EXPECT_EQ(TrashSafety::locationRefusal("/Users/ann/Documents/../.Trash/x", environment), Refusal::alreadyInTrash());
  // The last component does not exist, so the folder part has to be resolved through the link
  // without it.
  EXPECT_EQ(TrashSafety::locationRefusal(scratch / "to-var-tmp/never-created", environment),
            Refusal::systemManagedLocation());
  // This holds only while scratch folders are created outside the system-managed locations.
  EXPECT_FALSE(TrashSafety::locationRefusal(scratch / "plain", environment));
}

// Only the Trash refusal has a code of its own, 1101. The other three share 1100 and differ in
// their text alone. A path byte that is not valid UTF-8 appears as U+FFFD in the message.
TEST(TrashSafety, MakesErrorsWithOneTag) {
  const struct {
    Refusal refusal;
    std::int64_t code;
    const char* text;
  } cases[] = {
      {Refusal::alreadyInTrash(), 1101, "Not moved to Trash (already inside a Trash folder) [Corvane.TrashSafety:1101]"},
      {Refusal::systemManagedLocation(), 1100,
       "Not moved to Trash (system-managed location, never moved to Trash) [Corvane.TrashSafety:1100]"},
      {Refusal::systemFlag("/a/b"), 1100,
       "Not moved to Trash (contains an item with a system flag: /a/b) [Corvane.TrashSafety:1100]"},
      {Refusal::protectedByMacOS("/a/\xFF"), 1100,
       "Not moved to Trash (contains an item protected by macOS: /a/\uFFFD) [Corvane.TrashSafety:1100]"},
  };
  for (const auto& c : cases) {
    const auto error = TrashSafety::makeError(c.refusal);
    EXPECT_TRUE(error.is("Corvane.TrashSafety", c.code));
    EXPECT_EQ(error.description, c.text);
    EXPECT_TRUE(TrashSafety::isRefusalError(error));
  }
}

class BlockingItem : public ::testing::Test {
 protected:
  BlockingItem() {
    environment.trashHome = scratch / "home";
    // The environment keeps a pointer to the map reader, so flags a test sets later are seen
    // without connecting it again.
    environment.flagReader = &flags;
  }
  ScratchDir scratch;
  testing::MapFileFlagReader flags;
  TrashSafety::Environment environment;
};

TEST_F(BlockingItem, FindsSystemFlagsAnywhereInTheTreeButNotThroughLinks) {
  const std::string folder = scratch / "folder";
  testing::writeFile(folder + "/a/b/flagged");
  testing::writeFile(scratch / "outside/flagged-target");
  ASSERT_EQ(::symlink((scratch / "outside/flagged-target").c_str(), (folder + "/link").c_str()), 0);
  // This flag can be reached only through the link inside the folder, so finding it would mean the
  // walk had followed the link.
  flags.flagsByPath[scratch / "outside/flagged-target"] = platform::file_flag::systemImmutable;
  EXPECT_FALSE(TrashSafety::blockingItem(folder, environment));

  // A user flag does not block; only the system flags below do.
  flags.flagsByPath[folder + "/a/b/user-only"] = platform::file_flag::userImmutable;
  testing::writeFile(folder + "/a/b/user-only");
  EXPECT_FALSE(TrashSafety::blockingItem(folder + "/", environment));

  // Each system flag must be enough by itself. The folder is passed with "//", yet the reported
  // path has single slashes.
  for (auto flag : {platform::file_flag::systemImmutable, platform::file_flag::systemAppend,
                    platform::file_flag::systemRestricted, platform::file_flag::systemNoUnlink}) {
    flags.flagsByPath[folder + "/a/b/flagged"] = flag;
    EXPECT_EQ(TrashSafety::blockingItem(folder + "//", environment), Refusal::systemFlag(folder + "/a/b/flagged"));
  }
  flags.flagsByPath.clear();
  // The top folder is checked as well, not just what lies below it.
  flags.flagsByPath[folder] = platform::file_flag::systemNoUnlink;
  EXPECT_EQ(TrashSafety::blockingItem(folder, environment), Refusal::systemFlag(folder));
  // An item that does not exist has nothing that blocks it.
  EXPECT_FALSE(TrashSafety::blockingItem(scratch / "missing", environment));
}

// Uses the real flag reader in place of the map, to show that the attribute on disk arrives as a
// system flag.
TEST_F(BlockingItem, SeesTheRealImmutableAttribute) {
  const std::string file = scratch / "folder/locked";
  testing::writeFile(file);
  const int fd = ::open(file.c_str(), O_RDONLY);
  int attributes = 0;
  // The current attributes are read first and written back with one bit added, so the others are
  // kept. The write is tried only if the read worked.
  const bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &attributes) == 0 &&
                   (attributes |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &attributes) == 0);
  ::close(fd);
  if (!set) GTEST_SKIP() << "this file system or user cannot set the immutable attribute";
  environment.flagReader = &platform::statxFileFlagReader();
  EXPECT_EQ(TrashSafety::blockingItem(scratch / "folder", environment), Refusal::systemFlag(file));
  // An immutable file cannot be deleted even by root, so the attribute has to go before the
  // scratch folder is removed. The last check also shows that nothing was remembered from the
  // first call.
  testing::ScratchDir::clearFlags(scratch.path());
  EXPECT_FALSE(TrashSafety::blockingItem(scratch / "folder", environment));
}

// What cannot be listed might hold a flagged item, so the unreadable folder itself is the refusal.
// The readable folder beside it must not be the one named.
TEST_F(BlockingItem, RefusesAFolderThatCannotBeReadFully) {
  CORVANE_SKIP_UNLESS_TEST_USER();
  const std::string folder = scratch / "folder";
  testing::writeFile(folder + "/closed/secret");
  testing::writeFile(folder + "/open/file");
  ::chmod((folder + "/closed").c_str(), 0700);  // root's: the test user cannot list it
  const int result = testing::runAsUnprivilegedUser([&] {
    auto refusal = TrashSafety::blockingItem(folder, environment);
    return refusal == Refusal::protectedByMacOS(folder + "/closed") ? 0 : 1;
  });
  EXPECT_EQ(result, 0);
}

// The flagged path lies inside a mounted tmpfs, so reporting it would mean the walk had crossed
// into another file system.
TEST_F(BlockingItem, DoesNotWalkIntoAMountedVolume) {
  const std::string folder = scratch / "folder";
  testing::fs::create_directories(folder + "/volume");
  flags.flagsByPath[folder + "/volume/flagged"] = platform::file_flag::systemImmutable;
  // The private namespace keeps the mount away from the rest of the system. Result 3 means the
  // mount failed, 4 that the walk found the flagged file.
  const int result = testing::runInPrivateMountNamespace([&] {
    if (::mount("tmpfs", (folder + "/volume").c_str(), "tmpfs", 0, "size=1m") != 0) return 3;
    testing::writeFile(folder + "/volume/flagged");
    return TrashSafety::blockingItem(folder, environment) ? 4 : 0;
  });
  // Only a failed setup skips the test; result 4 goes on to the check below and fails it.
  if (result == -1 || result == 3) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace corvane::safety
