#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/walk/DirectoryStream.h"
#include "platform/walk/FolderSize.h"
#include "platform/data/PathText.h"
#include "platform/data/Unicode.h"
#include "safety/DeveloperCacheRules.h"
#include "safety/TrashSafety.h"
#include "service/DeletionServiceFixture.h"
#include "service/DeletionWork.h"
#include "service/DirectorySize.h"
#include "service/PermissionError.h"

namespace corvane::service {
namespace {

using testing::exists;
using testing::listNames;
using testing::writeFile;

// Gives the allocated size of what lies below the folder, which can differ from the sum of the
// file lengths. Tests must take it before the deletion, since a folder that cannot be opened
// counts as 0.
std::int64_t measured(const std::string& folder) {
  auto opened = platform::openFolder(folder);
  return opened ? platform::allocatedSizeBelow(opened->get()) : 0;
}

using DeletePaths = DeletionServiceTest;

TEST_F(DeletePaths, RefusesProtectedPathsAndGoesOnWithTheRest) {
  const std::string file = home + "/Desktop/x";
  writeFile(file, "12345");
  // Five of the six paths are refused, and the errors keep the order and the spelling of the
  // request, down to the "/" after Documents. Desktop is protected only as a whole, so the file in
  // it may go.
  const auto result = service().deletePaths({"relative/path", "/", "/usr", home, home + "/Documents/", file},
                                            false, false);
  const std::string protectedText = ": Not deleted (protected location, never deleted as a whole) "
                                    "[CorvaneHelper.DeletionSafety:1400]";
  EXPECT_EQ(result.errors,
            (std::vector<std::string>{
                "relative/path: Not deleted (not an absolute path) [CorvaneHelper.DeletionSafety:1400]",
                "/" + protectedText, "/usr" + protectedText, home + protectedText,
                home + "/Documents/" + protectedText}));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.deletedPaths, std::vector<std::string>{file});
  EXPECT_EQ(result.freedSpace, 5);
  EXPECT_FALSE(exists(file));
  EXPECT_EQ(processLog.lines().front(), "[CorvaneHelper] deletePaths refused relative/path");
  // Five refusals give five lines, so the successful deletion adds none.
  EXPECT_EQ(processLog.lines().size(), 5u);
}

TEST_F(DeletePaths, SkipsMissingItemsButNotMissingBundles) {
  const std::string file = home + "/file";
  writeFile(file, "abc");
  // The file is named twice: its first turn moves it, so its second finds nothing and is skipped,
  // and its 3 bytes count once. A missing path that ends in ".app", in capitals or not, is an
  // error instead, because a missing bundle must not pass for a deleted one.
  const auto result =
      service().deletePaths({home + "/missing", home + "/Gone.APP", file, file, home + "/gone.app/"}, true, false);
  // The bundle test is on the text: with a trailing "/" it no longer ends in ".app".
  EXPECT_EQ(result.errors, std::vector<std::string>{home + "/Gone.APP: not found [CorvaneHelper.Delete:1005]"});
  EXPECT_EQ(result.deletedPaths, std::vector<std::string>{file});
  EXPECT_EQ(result.freedSpace, 3);
  EXPECT_EQ(processLog.lines(), (std::vector<std::string>{"[CorvaneHelper] deletePaths skip missing: " + home + "/missing",
                                                          "[CorvaneHelper] deletePaths skip missing: " + file,
                                                          "[CorvaneHelper] deletePaths skip missing: " + home + "/gone.app/"}));
  EXPECT_EQ(listNames(trashFiles()), std::vector<std::string>{"file"});

  // An empty request succeeds with nothing done, even with both switches on.
  const auto empty = service().deletePaths({}, true, true);
  EXPECT_TRUE(empty.ok);
  EXPECT_TRUE(empty.deletedPaths.empty());
  EXPECT_EQ(empty.freedSpace, 0);
}

TEST_F(DeletePaths, ActsOnLinksThemselvesNeverOnTheirTargets) {
  const std::string target = home + "/target";
  writeFile(target + "/inside", std::string(100000, 'x'));
  ASSERT_EQ(::symlink(target.c_str(), (home + "/link").c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), (home + "/link2").c_str()), 0);
  ASSERT_EQ(::symlink("/nonexistent-corvane", (home + "/dangling").c_str()), 0);

  // Clearing a link would mean clearing its target, so it is reported as an error and the link
  // stays. The dangling link is skipped as missing, because existence is judged by what a link
  // leads to.
  auto result = service().deletePaths({home + "/link", home + "/dangling"}, false, true);
  EXPECT_EQ(result.errors, std::vector<std::string>{
                               home + "/link: is a symbolic link, contents not cleared [CorvaneHelper.Delete:1007]"});
  EXPECT_EQ(processLog.lines(),
            (std::vector<std::string>{"[CorvaneHelper] deletePaths: not clearing symbolic link " + home + "/link",
                                      "[CorvaneHelper] deletePaths skip missing: " + home + "/dangling"}));

  // A "/" at the end normally makes the system follow a link to its folder. Here the link itself
  // must still be what is removed.
  result = service().deletePaths({home + "/link/", home + "/link2"}, false, false);
  EXPECT_TRUE(result.ok);
  // What goes is the link, so its own length is what is freed.
  EXPECT_EQ(result.freedSpace, 2 * static_cast<std::int64_t>(target.size()));
  EXPECT_FALSE(exists(home + "/link"));
  EXPECT_EQ(testing::readFile(target + "/inside").size(), 100000u);

  ASSERT_EQ(::symlink(target.c_str(), (home + "/link3").c_str()), 0);
  result = service().deletePaths({home + "/link3"}, true, false);
  EXPECT_TRUE(result.ok);
  // lstat describes the link itself; stat would follow it and report the target folder, which
  // would hide a wrong move.
  struct stat inTrash{};
  ASSERT_EQ(::lstat((trashFiles() + "/link3").c_str(), &inTrash), 0);
  EXPECT_TRUE(S_ISLNK(inTrash.st_mode));
  EXPECT_TRUE(exists(target + "/inside"));
}

TEST_F(DeletePaths, ClearingKeepsTheFolderAndCountsWhatWent) {
  const std::string folder = home + "/Caches/app";
  writeFile(folder + "/a", std::string(5000, 'a'));
  writeFile(folder + "/sub/b", std::string(7000, 'b'));
  writeFile(folder + "/.hidden", "h");
  // Taken now, because after the clearing there is nothing left to measure.
  const std::int64_t size = measured(folder);
  const std::string file = home + "/plain";
  writeFile(file, "p");

  auto result = service().deletePaths({folder, file}, false, true);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.deletedPaths, (std::vector<std::string>{folder, file}));
  // Both measures meet in this sum: the folder's contents count by allocated size, the plain file
  // by its length of 1 byte.
  EXPECT_EQ(result.freedSpace, size + 1);
  EXPECT_TRUE(exists(folder));
  EXPECT_TRUE(listNames(folder).empty());
  EXPECT_FALSE(exists(file));  // clearing a file deletes the file

  writeFile(folder + "/a", std::string(5000, 'a'));
  writeFile(folder + "/sub/b", std::string(7000, 'b'));
  result = service().deletePaths({folder}, true, true);
  EXPECT_TRUE(result.ok);
  // 5000 bytes of a and 7000 of b; the folder sub adds nothing.
  EXPECT_EQ(result.freedSpace, 12000);  // logical sizes of what went to the Trash
  EXPECT_TRUE(listNames(folder).empty());
  // Clearing into the Trash moves each file and each emptied folder as an item of its own, so b
  // lies beside sub and not inside it.
  EXPECT_EQ(listNames(trashFiles()), (std::vector<std::string>{"a", "b", "sub"}));
}

TEST_F(DeletePaths, RefusesTheTrashForItemsInATrashOrWithProtectedEntries) {
  writeFile(home + "/.Trash/old");
  writeFile(locations.trash + "/files/older");
  const std::string folder = home + "/Project";
  writeFile(folder + "/src/main.c");
  writeFile(folder + "/src/locked");
  // The flag is set in the fixture's table under this path, so the test needs no file system that
  // supports such flags. One flagged entry deep in the folder is enough to refuse the folder as a
  // whole.
  flags.flagsByPath[folder + "/src/locked"] = platform::file_flag::systemImmutable;

  const auto result =
      service().deletePaths({home + "/.Trash/old", locations.trash + "/files/older", folder}, true, false);
  const std::string inTrash = ": Not moved to Trash (already inside a Trash folder) [Corvane.TrashSafety:1101]";
  EXPECT_EQ(result.errors,
            (std::vector<std::string>{home + "/.Trash/old" + inTrash, locations.trash + "/files/older" + inTrash,
                                      folder + ": Not moved to Trash (contains an item with a system flag: " + folder +
                                          "/src/locked) [Corvane.TrashSafety:1100]"}));
  EXPECT_TRUE(exists(home + "/.Trash/old"));
  EXPECT_TRUE(exists(folder + "/src/main.c"));
  // "older" was put there by the test itself, so the list shows that nothing new arrived.
  EXPECT_EQ(listNames(trashFiles()), std::vector<std::string>{"older"});
}

TEST_F(DeletePaths, RepairsNamesThatAreNotUtf8InErrorTexts) {
  const std::string folder = home + "/odd";
  // The byte FF never occurs in UTF-8, yet Linux accepts it in a file name. The escape ends before
  // "n", which is not a hexadecimal digit.
  writeFile(folder + "/bad\xFFname");
  flags.flagsByPath[folder + "/bad\xFFname"] = platform::file_flag::systemAppend;
  const auto result = service().deletePaths({folder}, true, false);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_TRUE(platform::isValidUtf8(result.errors[0]));
  // One replacement character takes the place of the one bad byte, and the rest of the name stays
  // readable.
  EXPECT_NE(result.errors[0].find("/bad\uFFFDname) [Corvane.TrashSafety:1100]"), std::string::npos);
}

TEST_F(DeletePaths, RemovesSystemManagedItemsPermanentlyEvenWhenTheTrashIsAsked) {
  // mkdtemp writes the final name into this array, so it must be writable. The folder lies
  // directly in /tmp because the place of an item decides whether it counts as managed by the
  // system.
  char pattern[] = "/tmp/corvane-deletion-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string temporary = pattern;
  writeFile(temporary + "/item", "12");
  writeFile(temporary + "/folder/inner", "abc");
  const std::int64_t folderSize = measured(temporary + "/folder");

  const auto result = service().deletePaths({temporary + "/item", temporary + "/folder"}, true, false);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.deletedPaths, (std::vector<std::string>{temporary + "/item", temporary + "/folder"}));
  // The file counts by its length of 2 bytes and the folder by its allocated size, the same
  // measures as for any permanent removal.
  EXPECT_EQ(result.freedSpace, 2 + folderSize);
  EXPECT_FALSE(exists(temporary + "/item"));
  EXPECT_FALSE(exists(temporary + "/folder"));
  // The Trash folder was not even created, so no item took the way through it.
  EXPECT_FALSE(exists(trashFiles()));
  ::rmdir(temporary.c_str());
}

TEST_F(DeletePaths, PermanentClearingPassesOverWhatItMayNotRemove) {
  CORVANE_SKIP_UNLESS_TEST_USER();
  // The result is used without a check of its own, so the skip above must come first.
  const auto user = *testing::testUser();
  const std::string folder = home + "/shared";
  writeFile(folder + "/mine/a", std::string(9000, 'a'));
  writeFile(folder + "/theirs/b", std::string(20000, 'b'));
  // The user also gets the folder itself, because removing an entry needs write access to the
  // folder that holds it. "theirs" and its file keep the owner that created them, so the user
  // cannot remove b.
  for (const char* path : {"", "/mine", "/mine/a"})
    ASSERT_EQ(::chown((folder + path).c_str(), user.first, user.second), 0);
  const std::int64_t removable = measured(folder + "/mine");
  const std::int64_t kept = measured(folder + "/theirs");

  // The returned number tells which check failed: 1 for the success report, 2 for the freed bytes.
  const int outcome = testing::runAsUnprivilegedUser([&] {
    const auto result = service().deletePaths({folder}, false, true);
    if (!result.ok || result.deletedPaths != std::vector<std::string>{folder}) return 1;
    return result.freedSpace == removable ? 0 : 2;  // not the kept bytes
  });
  EXPECT_EQ(outcome, 0);
  EXPECT_EQ(listNames(folder), std::vector<std::string>{"theirs"});
  EXPECT_EQ(measured(folder + "/theirs"), kept);
}

// The worst outcome of clearing would be to list a folder, have it replaced by a link, and then
// delete through that link. Many rounds with many files give the two threads a chance to meet at
// different steps.
TEST_F(DeletePaths, AFolderSwappedForALinkDuringClearingNeverLeadsOutside) {
  const std::string sentinel = scratch / "sentinel";
  // The 20 files are what a deletion that followed the link would take, so their count shows at
  // once whether it went outside.
  for (int i = 0; i < 20; ++i) writeFile(sentinel + "/keep" + std::to_string(i), "k");
  const std::string stash = scratch / "stash";

  for (int round = 0; round < 80; ++round) {
    const std::string folder = home + "/clear-me";
    for (int i = 0; i < 30; ++i) {
      writeFile(folder + "/victim/f" + std::to_string(i));
      writeFile(folder + "/other" + std::to_string(i) + "/g");
    }
    std::atomic<bool> stop = false;
    // This thread moves the victim away, puts a link to the sentinel under its name, lets other
    // threads run, and then puts the folder back, over and over until it is told to stop.
    std::thread swapper([&] {
      const std::string victim = folder + "/victim";
      while (!stop) {
        // Once the victim is deleted or trashed the rename fails, and the loop tries again without
        // planting a link.
        if (::rename(victim.c_str(), stash.c_str()) != 0) continue;
        ::symlink(sentinel.c_str(), victim.c_str());
        std::this_thread::yield();
        ::unlink(victim.c_str());
        ::rename(stash.c_str(), victim.c_str());
      }
    });
    // Even rounds remove for good and odd rounds use the Trash, so both ways face the race 40
    // times.
    const auto result = service().deletePaths({folder}, round % 2 == 1, true);
    stop = true;
    // The thread must be joined before the assertions: a failed ASSERT returns at once, and
    // destroying a thread that can still be joined ends the whole program.
    swapper.join();
    // What the deletion reports depends on the timing and is not judged. The sentinel must keep
    // its files in every outcome.
    ASSERT_EQ(listNames(sentinel).size(), 20u) << "round " << round;
    struct stat status{};
    ASSERT_EQ(::lstat(sentinel.c_str(), &status), 0);
    ASSERT_TRUE(S_ISDIR(status.st_mode));
    (void)result;
    // The victim may have ended in either place. Both are emptied, because a stash with files left
    // in it would make the next round's renames fail and the race would no longer happen.
    testing::fs::remove_all(folder);
    testing::fs::remove_all(stash);
  }
  // Nothing of the sentinel was ever moved to the Trash either.
  std::error_code ignored;
  // With an error code the iterator does not throw when there is no Trash folder; the loop then
  // has nothing to visit.
  for (const auto& entry : testing::fs::recursive_directory_iterator(trashFiles(), ignored))
    EXPECT_FALSE(entry.path().filename().string().starts_with("keep")) << entry.path();
}

TEST_F(DeletePaths, NamesRootOwnedApplicationsTheTrashCannotTake) {
  CORVANE_SKIP_UNLESS_TEST_USER();
  const auto user = *testing::testUser();
  // A root of our own: /Applications exists only inside it.
  const std::string root = scratch / "root";
  testing::makeBundle(root + "/Applications/Tool.app", "com.example.tool");
  // After the chroot this file is the user database. It gives user id 0 the name root, which the
  // expected error text names as the owner.
  writeFile(root + "/etc/passwd", "root:x:0:0::/root:/bin/sh\n" CORVANE_TEST_USER ":x:" + std::to_string(user.first) +
                                      ":" + std::to_string(user.second) + "::/home/t:/bin/sh\n");
  testing::fs::create_directories(root + "/proc");
  testing::fs::create_directories(root + "/home/t");
  ::chown((root + "/home/t").c_str(), user.first, user.second);

  const int outcome = testing::runInPrivateMountNamespace([&] {
    // proc is mounted while the outer path still works. After chroot the working directory still
    // points outside, so chdir to "/" must follow it.
    if (::mount("proc", (root + "/proc").c_str(), "proc", 0, nullptr) != 0) return 3;
    if (::chroot(root.c_str()) != 0 || ::chdir("/") != 0) return 3;
    testing::FakeHomeFolders inner;
    // These paths are written as seen from inside the new root, unlike the fixture's own, which no
    // longer lead anywhere after the chroot.
    inner.databaseHome = "/home/t";
    inner.process = "/home/t";
    testing::FakeTrashLocations innerLocations;
    innerLocations.trash = "/home/t/.local/share/Trash";
    platform::FreedesktopTrash innerTrash(innerLocations, platform::systemClock());
    // The copy keeps the other settings and replaces the three pointers. The objects they point to
    // are locals of this function and must outlive the service made below.
    auto innerEnvironment = environment;
    innerEnvironment.homes = &inner;
    innerEnvironment.trashLocations = &innerLocations;
    innerEnvironment.trash = &innerTrash;
    // Rights are dropped last, since mounting and chroot need them. As root the deletion would
    // simply succeed and show nothing.
    return testing::runAsUnprivilegedUser([&] {
      DeletionService inside(innerEnvironment);
      const auto trashed = inside.deletePaths({"/Applications/Tool.app"}, true, false);
      if (trashed.errors != std::vector<std::string>{"/Applications/Tool.app: Tool.app is installed with administrator "
                                                     "rights (owner root) [CorvaneHelper.Delete:1006]"})
        return 1;
      // The permanent way meets the same lack of rights but gives the plain permission error,
      // because the text about administrator rights belongs to the Trash alone.
      const auto removed = inside.deletePaths({"/Applications/Tool.app"}, false, false);
      if (removed.errors.size() != 1 || removed.errors[0].find("[NSCocoaErrorDomain:513]") == std::string::npos)
        return 2;
      return 0;
    });
  });
  // A failed mount or chroot says nothing about the deletion, so it skips the test. Results 1 and
  // 2 are real failures.
  if (outcome == -1 || outcome == 3) GTEST_SKIP() << "no private mount namespace or chroot here";
  EXPECT_EQ(outcome, 0);
  EXPECT_TRUE(exists(root + "/Applications/Tool.app/Contents/Info.plist"));
}

TEST_F(DeletePaths, QuitsARunningApplicationBeforeTrashingIt) {
  const std::string bundle = home + "/Apps/Editor.app";
  // The application really runs, so the test can see its process end and its bundle arrive in the
  // Trash.
  testing::FakeApp app(testing::makeBundle(bundle, "com.example.corvane-editor"), true);
  const auto result = service().deletePaths({bundle}, true, false);
  EXPECT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
  EXPECT_TRUE(app.endsWithin(std::chrono::seconds(5)));
  EXPECT_TRUE(exists(trashFiles() + "/Editor.app/Contents/Info.plist"));
  // It ignored the polite request: ten pauses, then the forced one.
  EXPECT_GE(sleeper.pauses.size(), 10u);
}

// The three companions of deletePaths, called on their own: each acts on
// the entry it holds, never through a link, and keeps its own failure rules.
TEST_F(DeletePaths, CompanionsActOnTheHeldEntryAlone) {
  auto& helper = service();
  const std::string outside = scratch / "outside";
  writeFile(outside + "/keep", "k");

  // Clearing: every kind of child goes, the folder stays, a link's target too.
  const std::string folder = home + "/clear";
  writeFile(folder + "/a", "aa");
  writeFile(folder + "/sub/deeper/b", "bbb");
  ASSERT_EQ(::symlink(outside.c_str(), (folder + "/link").c_str()), 0);
  EXPECT_TRUE(helper.removeDirectoryContents(folder).ok());
  EXPECT_TRUE(exists(folder));
  EXPECT_TRUE(listNames(folder).empty());
  EXPECT_TRUE(exists(outside + "/keep"));
  // Nothing to list is no failure; a link to a folder is never cleared through.
  EXPECT_TRUE(helper.removeDirectoryContents(home + "/missing").ok());
  ASSERT_EQ(::symlink(outside.c_str(), (home + "/to-outside").c_str()), 0);
  // Clearing a link directly is a success that does nothing, while deletePaths reports the same
  // case as an error.
  EXPECT_TRUE(helper.removeDirectoryContents(home + "/to-outside").ok());
  EXPECT_TRUE(exists(outside + "/keep"));

  // Permanent removal: a file, a folder with everything in it, a link itself.
  writeFile(home + "/file", "f");
  writeFile(home + "/tree/x/y", "y");
  EXPECT_TRUE(helper.removeItem(home + "/file", false).ok());
  EXPECT_TRUE(helper.removeItem(home + "/tree", true).ok());
  // The flag is true as for the folder above, yet the entry is a link: it goes alone, and the
  // check of outside/keep shows that its target was not entered.
  EXPECT_TRUE(helper.removeItem(home + "/to-outside", true).ok());
  EXPECT_FALSE(exists(home + "/file"));
  EXPECT_FALSE(exists(home + "/tree"));
  EXPECT_FALSE(testing::fs::is_symlink(home + "/to-outside"));
  EXPECT_TRUE(exists(outside + "/keep"));
  // Removing a missing item is an error, whereas clearing a missing folder above was not. A caller
  // that accepts missing items must test for this code.
  const auto missing = helper.removeItem(home + "/missing", false);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().is(platform::error_domain::cocoa, platform::cocoa_code::fileNoSuchFile));

  // To the Trash: the bytes of what went; a folder in a Trash is refused.
  writeFile(folder + "/c", "cccc");
  writeFile(folder + "/d/e", "ee");
  const auto trashed = helper.trashDirectoryContents(folder);
  ASSERT_TRUE(trashed.ok());
  // The 4 bytes of c and the 2 of e; the folder d is moved too but adds nothing.
  EXPECT_EQ(*trashed, 6);
  EXPECT_TRUE(listNames(folder).empty());
  EXPECT_EQ(listNames(trashFiles()), (std::vector<std::string>{"c", "d", "e"}));
  // Clearing the Trash into itself would only move its items about, so the folder is refused
  // before any of them is touched.
  const auto refused = helper.trashDirectoryContents(trashFiles());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().tag(), "[Corvane.TrashSafety:1101]");
  EXPECT_EQ(listNames(trashFiles()).size(), 3u);
}

// Permission failures are passed over: clearing succeeds around what it may
// not remove, and removal succeeds even when the emptied folder must stay.
TEST_F(DeletePaths, CompanionsPassOverWhatTheyMayNotRemove) {
  CORVANE_SKIP_UNLESS_TEST_USER();
  const auto user = *testing::testUser();
  const std::string folder = home + "/shared";
  writeFile(folder + "/mine/a", "a");
  writeFile(folder + "/theirs/b", "b");
  writeFile(folder + "/loose", "l");
  // The user owns everything but "theirs" and the file in it, so exactly one part of the tree
  // resists.
  for (const char* path : {"", "/mine", "/mine/a", "/loose"})
    ASSERT_EQ(::chown((folder + path).c_str(), user.first, user.second), 0);

  // Clearing runs first, so the removal after it meets a folder in which only the part that
  // resists is left. The numbers 1 to 3 tell the failed step.
  const int outcome = testing::runAsUnprivilegedUser([&] {
    if (!service().removeDirectoryContents(folder).ok()) return 1;
    if (listNames(folder) != std::vector<std::string>{"theirs"}) return 2;
    // "theirs" cannot be emptied, so the folder cannot go: still no failure.
    return service().removeItem(folder, true).ok() ? 0 : 3;
  });
  EXPECT_EQ(outcome, 0);
  EXPECT_EQ(listNames(folder), std::vector<std::string>{"theirs"});
  EXPECT_TRUE(exists(folder + "/theirs/b"));
}

TEST(PermissionError, TellsPermissionFailuresApart) {
  // The domain counts as much as the code: 13 is a permission failure in NSPOSIXErrorDomain but
  // not in the helper's own domain.
  const struct {
    const char* domain;
    std::int64_t code;
    bool permission;
  } cases[] = {{"NSCocoaErrorDomain", 513, true}, {"NSCocoaErrorDomain", 257, true}, {"NSCocoaErrorDomain", 256, true},
               {"NSCocoaErrorDomain", 4, false},  {"NSPOSIXErrorDomain", 1, true},   {"NSPOSIXErrorDomain", 13, true},
               {"NSPOSIXErrorDomain", 2, false},  {"CorvaneHelper.Delete", 13, false}};
  for (const auto& c : cases)
    EXPECT_EQ(isPermissionError(platform::domainError(c.domain, c.code, "")), c.permission)
        << c.domain << " " << c.code;
}

TEST_F(DeletePaths, RootOwnedTestIsNarrowerThanThePermissionTest) {
  auto& helper = service();
  // Both errors pass the permission test above. Each call below breaks one condition and keeps the
  // other two: first the place, then the use of the Trash, then the kind of error.
  const auto posixEperm = platform::domainError("NSPOSIXErrorDomain", 1, "");
  const auto cocoa513 = platform::domainError("NSCocoaErrorDomain", 513, "");
  // Outside "/Applications/", without the Trash, or for EPERM: never.
  EXPECT_FALSE(helper.isRootOwnedApplicationError(home, cocoa513, true));
  EXPECT_FALSE(helper.isRootOwnedApplicationError("/Applications/X.app", cocoa513, false));
  EXPECT_FALSE(helper.isRootOwnedApplicationError("/Applications/X.app", posixEperm, true));
}

// The text a permission failure on the path gives.
std::string permissionFailure(const std::string& path) {
  // The expected text is built from EACCES by the platform's own function, so these tests do not
  // depend on its exact wording.
  return path + ": " + platform::repairUtf8(platform::fileWriteError(EACCES, path).taggedDescription());
}

// Without a home folder from the user database no rule can tell the user's
// protected folders: every path is refused as a permission failure, however
// it was to go, and nothing is touched.
TEST_F(DeletePaths, WithoutAHomeFromTheUserDatabaseEveryPathIsRefused) {
  // EIO is 5 on Linux, the result code that the expected log line names.
  homes.lookupError = EIO;
  const std::string file = home + "/Work/file.txt";
  const std::string desktop = home + "/Desktop";
  writeFile(file, "work");
  writeFile(desktop + "/note.txt", "note");
  const struct {
    bool moveToTrash;
    bool clear;
  } modes[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& mode : modes) {
    // The missing path gives an error as well, where other requests skip it: the refusal comes
    // before the test for existence. Each mode must leave the files in place for the next one.
    const auto result = service().deletePaths({file, desktop, home + "/missing"}, mode.moveToTrash, mode.clear);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.deletedPaths.empty());
    EXPECT_EQ(result.errors, (std::vector<std::string>{permissionFailure(file), permissionFailure(desktop),
                                                       permissionFailure(home + "/missing")}));
    EXPECT_EQ(result.freedSpace, 0);
  }
  EXPECT_TRUE(exists(file));
  EXPECT_TRUE(exists(desktop + "/note.txt"));
  EXPECT_FALSE(exists(trashFiles()));
  const auto lines = processLog.lines();
  const std::string why = "[CorvaneHelper] The user database gave no home folder for user id " +
                          std::to_string(::getuid()) +
                          " (getpwuid_r result code 5): every deletion of this request is refused";
  // Four requests with three paths each give four lines, not twelve, so the reason is logged once
  // for each request.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), why), 4);
}

// One request asks the user database once: the rules that take its home
// folder cannot judge one path against one answer and the next against
// another.
TEST_F(DeletePaths, OneRequestAsksTheUserDatabaseOnce) {
  const std::string first = home + "/Work/a.txt";
  const std::string second = home + "/Work/b.txt";
  writeFile(first);
  writeFile(second);
  homes.failFrom = 2;  // a second look-up would find no home
  // Desktop stands between the two files because it can be refused only with a known home folder.
  // If each path had its own look-up, the second file would be refused as well.
  const auto result = service().deletePaths({first, home + "/Desktop", second}, true, false);
  EXPECT_EQ(homes.lookups, 1);
  EXPECT_EQ(result.deletedPaths, (std::vector<std::string>{first, second}));
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_TRUE(result.errors[0].ends_with("[CorvaneHelper.DeletionSafety:1400]")) << result.errors[0];
}

}  // namespace
}  // namespace corvane::service

namespace corvane::service {
namespace {

// A guard's held entry is judged by where it is when it is acted on, and
// acted on there, never through a link that took its name.
TEST_F(DeletePaths, HeldEntriesAreActedOnWhereTheGuardHeldThem) {
  const std::string support = home + "/Library/Application Support";
  const std::string cache = support + "/Claude/Cache";
  writeFile(cache + "/stale", "stale");
  writeFile(scratch / "decoy/Cache/precious", "precious");
  // The guard holds the cache folder; then the editor's folder moves away
  // and a link to the decoy takes its name.
  const auto holdThenMove = [&] {
    // The hold must come before the rename. It keeps the folder itself, wherever it moves, while
    // the path text will soon lead to the decoy.
    auto held = safety::holdDeveloperCachePaths({cache}, home, [] { return std::vector<std::string>{}; });
    EXPECT_TRUE(held);
    testing::fs::rename(support + "/Claude", support + "/Claude.moved");
    testing::fs::create_directory_symlink(scratch / "decoy", support + "/Claude");
    // The held entries are moved out to the caller, so they stay held after this function ends. If
    // the hold failed, the list is empty.
    return held ? std::move(*held) : std::vector<platform::HeldEntryResult>{};
  };

  // The cache rule on the moved folder: no longer the table folder the path
  // names, so nothing is touched.
  const DeletionService::LocationJudge cacheRule = [&](const std::string& path, const std::string& location) {
    return safety::developerCacheLocationRefusal(path, location, home);
  };
  // holdThenMove runs while the arguments are made, so the swap is complete before the deletion
  // starts.
  const auto refused = service().deleteHeldPaths({cache}, holdThenMove(), false, true, cacheRule, homes);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.deletedPaths.empty());
  EXPECT_EQ(refused.errors, std::vector<std::string>{cache + ": " + std::string(safety::kDeveloperCacheRefusal)});
  EXPECT_EQ(listNames(support + "/Claude.moved/Cache"), std::vector<std::string>{"stale"});
  EXPECT_EQ(listNames(scratch / "decoy/Cache"), std::vector<std::string>{"precious"});

  // With the deletion rules alone, the moved folder is cleared where it is.
  testing::fs::remove(support + "/Claude");
  // The old layout must be back before the second turn, which needs a real folder to hold and the
  // name Claude.moved free for its rename.
  testing::fs::rename(support + "/Claude.moved", support + "/Claude");
  const auto cleared = service().deleteHeldPaths({cache}, holdThenMove(), false, true, {}, homes);
  EXPECT_TRUE(cleared.ok) << (cleared.errors.empty() ? "" : cleared.errors.front());
  EXPECT_TRUE(listNames(support + "/Claude.moved/Cache").empty());
  EXPECT_EQ(listNames(scratch / "decoy/Cache"), std::vector<std::string>{"precious"});
}

// A caller's rule on where a held entry really is refuses what the text
// alone would allow; either form refused means refused.
TEST_F(DeletePaths, ACallersLocationRuleJudgesTheHeldEntry) {
  writeFile(scratch / "outside/victim/file");
  testing::fs::create_directories(home + "/Allowed");
  testing::fs::create_directory_symlink(scratch / "outside/sub", home + "/Allowed/link");
  testing::fs::create_directories(scratch / "outside/sub");
  writeFile(home + "/Allowed/fine");
  std::vector<std::string> judged;
  // An empty answer allows the entry; a text refuses it and follows the path in the errors. The
  // judge also records each place it was asked about.
  const DeletionService::LocationJudge insideAllowed = [&](const std::string&, const std::string& location) {
    judged.push_back(location);
    return platform::hasPathPrefix(location, home + "/Allowed") ? std::nullopt
                                                               : std::optional<std::string>("outside [Test:1]");
  };
  // As text this path comes down to Allowed/victim. The system follows the link to outside/sub
  // first, so ".." leads to outside and the file really meant is in outside/victim.
  const std::string escaping = home + "/Allowed/link/../victim";
  const auto result = service().deletePaths({escaping, home + "/Allowed/fine"}, false, false, insideAllowed, homes);
  EXPECT_EQ(result.deletedPaths, std::vector<std::string>{home + "/Allowed/fine"});
  EXPECT_EQ(result.errors, std::vector<std::string>{escaping + ": outside [Test:1]"});
  // The judge saw the real place for the first path, not its text, and was asked once for each
  // path in the order of the request.
  EXPECT_EQ(judged, (std::vector<std::string>{scratch / "outside/victim", home + "/Allowed/fine"}));
  EXPECT_TRUE(exists(scratch / "outside/victim/file"));
}

}  // namespace
}  // namespace corvane::service

namespace corvane::service {
namespace {

int openDescriptors() {
  int count = 0;
  // The count includes the descriptor the iterator itself holds while it reads this folder.
  for ([[maybe_unused]] const auto& entry : testing::fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Far deeper than the open-file limit allows descriptors: measuring, the
// Trash rules, trashing and clearing each see every level.
TEST_F(DeletePaths, TreesDeeperThanTheOpenFileLimitAreWalkedWhole) {
  // Each tree has 1200 levels, so a walk that kept one descriptor open for each level could not
  // finish under the limit set below.
  constexpr int kLevels = 1200;
  const std::string measuredTree = home + "/measured";
  const std::string trashedTree = home + "/trashed";
  testing::fs::create_directories(measuredTree);
  testing::fs::create_directories(trashedTree);
  const std::int64_t bytes = testing::makeDeepTree(measuredTree, kLevels);
  ASSERT_GT(bytes, 0);
  ASSERT_GT(testing::makeDeepTree(trashedTree, kLevels), 0);
  auto& helper = service();
  const detail::DeletionWork work(helper.environment());

  // The lowered limit applies to the child alone, so the rest of the test program keeps its own.
  const pid_t child = ::fork();
  if (child == 0) {
    // A few descriptors beyond what is open now; one per level would need
    // a thousand more.
    const rlimit limit{static_cast<rlim_t>(openDescriptors() + 24), static_cast<rlim_t>(openDescriptors() + 24)};
    // The child leaves through _exit so that it does not run the cleanup of the test program it
    // was copied from, which would work on the parent's files.
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(9);
    if (directorySize(measuredTree) != bytes) ::_exit(1);
    if (safety::TrashSafety::blockingItem(trashedTree, work.trashEnvironment())) ::_exit(2);
    const auto trashed = helper.trashDirectoryContents(trashedTree);
    // The Trash counts file lengths, which come to one byte for each level here, while the
    // permanent clearing after it must report the allocated size.
    if (!trashed || *trashed != kLevels) ::_exit(3);
    const auto cleared = helper.deletePaths({measuredTree}, false, true);
    if (!cleared.ok || cleared.freedSpace != bytes) ::_exit(4);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal, as when deep recursion uses up the stack, has no exit status, so
  // this must hold before the status is read.
  ASSERT_TRUE(WIFEXITED(status));
  // The status names the step that failed: 1 measuring, 2 the Trash rules, 3 trashing, 4 clearing,
  // and 9 when the limit could not be set.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(listNames(measuredTree).empty());
  EXPECT_TRUE(listNames(trashedTree).empty());
  EXPECT_EQ(listNames(trashFiles()).size(), 2u * kLevels);  // every file and every emptied folder
}

}  // namespace
}  // namespace corvane::service
