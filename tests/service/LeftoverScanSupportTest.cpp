/*
 * Checks the small helpers a leftover scan relies on, and the orderings applied to its results.
 * The helpers assign a category to a path, derive a vendor name from an identifier, measure the
 * disk space of one item, recognise permission errors and join paths to a home folder. The
 * orderings put candidates in a repeatable sequence with container paths last, sort results by
 * size, and sort paths with or without regard to case. Most checks are tables of plain text; the
 * size check uses real files and a link.
 */
#include "service/LeftoverScanSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs/FileError.h"
#include "service/ResultOrderings.h"
#include "records/ScanPathsItem.h"
#include "service/ServiceTestFiles.h"

namespace corvane::service {
namespace {

using records::LeftoverCategory;

// The first matching row decides, so the order of the rows is part of the behaviour. Application
// Support/Foo/debug.log contains a container folder and ends in .log; the container row comes
// earlier and wins. Moving the log row up would change that result.
TEST(LeftoverScanSupport, CategoryRowsApplyInOrderToTheLowerCasedPath) {
  const struct {
    const char* path;
    LeftoverCategory category;
  } cases[] = {
      {"/Applications/Foo.app", LeftoverCategory::binaries},
      {"/Users/a/Library/Application Support/Foo/bin/tool", LeftoverCategory::binaries},  // row 1 before 2
      {"/Users/a/lib/libfoo.DYLIB", LeftoverCategory::binaries},
      {"/Users/a/Library/Containers/com.foo/Data/x.plist", LeftoverCategory::container},  // row 2 before 3
      {"/Users/a/Library/Group Containers/group.foo", LeftoverCategory::container},
      {"/Users/a/Library/Application Support/Foo/debug.log", LeftoverCategory::container},  // row 2 before 5
      {"/Users/a/Library/Preferences/com.foo", LeftoverCategory::preferences},
      {"/Users/a/Library/Stuff/com.foo.PLIST", LeftoverCategory::preferences},
      {"/Users/a/Library/LaunchDaemons/com.foo.plist", LeftoverCategory::preferences},  // row 3
      {"/Users/a/Library/LaunchAgents/com.foo", LeftoverCategory::preferences},         // row 4
      {"/Users/a/Library/Logs", LeftoverCategory::supportingFiles},  // "/logs/" needs the slash after it
      {"/Users/a/Library/Logs/Foo/x", LeftoverCategory::logs},
      {"/Users/a/Library/Stuff/run.log", LeftoverCategory::logs},
      {"/Users/a/Library/Saved Application State/com.foo.savedState/x", LeftoverCategory::userData},
      {"/Users/a/Library/Cookies/x.binarycookies", LeftoverCategory::userData},
      {"/Users/a/Library/WebKit/com.foo/x", LeftoverCategory::userData},
      {"/Users/a/Library/Caches/com.foo/x", LeftoverCategory::installers},
      {"/Users/a/Library/Installer/x", LeftoverCategory::installers},
      {"/Users/a/Library/Application Scripts/com.foo", LeftoverCategory::supportingFiles},
      {"/Users/a/Library/Caches/com.foo", LeftoverCategory::installers},
      {"/Users/a/Library/Caches", LeftoverCategory::supportingFiles},
  };
  for (const auto& c : cases) EXPECT_EQ(leftoverCategory(c.path), c.category) << c.path;
}

// The vendor is the second non-empty piece, with hyphens and underscores turned into spaces and
// each word capitalised. "com.jet-brains.idea" gives "Jet Brains", and MACROMATES becomes
// "Macromates" because the remaining letters are lower-cased.
TEST(LeftoverScanSupport, VendorDisplayName) {
  const struct {
    const char* identifier;
    std::optional<std::string> vendor;
  } cases[] = {
      {"com.google.Chrome", "Google"},
      {"com.jet-brains.idea", "Jet Brains"},
      {"com.some_vendor.x", "Some Vendor"},
      {"com.MACROMATES.TextMate", "Macromates"},
      {"..com..acme..", "Acme"},  // empty pieces are dropped
      {"single", std::nullopt},
      {"com.", std::nullopt},
      {".only.", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(vendorDisplayName(c.identifier), c.vendor) << c.identifier;
}

TEST(LeftoverScanSupport, AllocatedSizeOfOneItem) {
  testing::ScratchDir dir;
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  // Large on purpose. If measuring the folder went into it, or measuring the link followed it, the
  // result would be far from the small values expected below.
  testing::writeFile(dir / "folder/inside", std::string(100000, 'x'));
  testing::writeFile(dir / "one", "1");
  ASSERT_EQ(::symlink((dir / "folder/inside").c_str(), (dir / "link").c_str()), 0);

  struct stat one {};
  ASSERT_EQ(::lstat((dir / "one").c_str(), &one), 0);
  // st_blocks counts units of 512 bytes, whatever block size the file system uses, hence the fixed
  // factor.
  EXPECT_EQ(allocatedSize(dir / "one"), static_cast<std::int64_t>(one.st_blocks) * 512);
  EXPECT_GT(allocatedSize(dir / "one"), 1);  // allocated, not logical
  // A folder counts as zero rather than as its own blocks or its contents, so adding up a tree is
  // left to the caller. A missing item also gives zero instead of an error.
  EXPECT_EQ(allocatedSize(dir / "folder"), 0);
  EXPECT_EQ(allocatedSize(dir / "missing"), 0);
  struct stat link {};
  ASSERT_EQ(::lstat((dir / "link").c_str(), &link), 0);
  EXPECT_EQ(allocatedSize(dir / "link"), static_cast<std::int64_t>(link.st_blocks) * 512);  // the link itself
  EXPECT_LT(allocatedSize(dir / "link"), 100000);
}

// Domain and code are judged together: 257 counts in the Cocoa domain but not in an unrelated one.
// In the POSIX domain 13, which is EACCES, counts while 1, which is EPERM, does not.
TEST(LeftoverScanSupport, PermissionDeniedErrors) {
  using platform::domainError;
  EXPECT_TRUE(isPermissionDenied(domainError("NSCocoaErrorDomain", 256, "")));
  EXPECT_TRUE(isPermissionDenied(domainError("NSCocoaErrorDomain", 257, "")));
  EXPECT_TRUE(isPermissionDenied(domainError("NSPOSIXErrorDomain", 13, "")));
  EXPECT_FALSE(isPermissionDenied(domainError("NSCocoaErrorDomain", 513, "")));
  EXPECT_FALSE(isPermissionDenied(domainError("NSCocoaErrorDomain", 260, "")));
  EXPECT_FALSE(isPermissionDenied(domainError("NSPOSIXErrorDomain", 1, "")));
  EXPECT_FALSE(isPermissionDenied(domainError("Corvane.Other", 257, "")));
  // What a listing of the platform reports.
  EXPECT_TRUE(isPermissionDenied(platform::fileReadError(EACCES, "/x")));
  EXPECT_FALSE(isPermissionDenied(platform::fileReadError(ENOENT, "/x")));
}

// The home text is not tidied, so its trailing slash leaves a double slash in the results. The
// output is sorted: Application Support comes first although Preferences was given first.
TEST(LeftoverScanSupport, HomeLibraryPathsJoinTheTextsAsTheyStand) {
  EXPECT_EQ(homeLibraryPaths({"Preferences/a.plist", "Application Support/b"}, "/home/ann/"),
            (std::vector<std::string>{"/home/ann//Library/Application Support/b",
                                      "/home/ann//Library/Preferences/a.plist"}));
  EXPECT_TRUE(homeLibraryPaths({}, "/home/ann").empty());
}

TEST(ResultOrderings, LeftoverCandidatesPutContainerPathsLast) {
  std::vector<std::string> paths = {
      "/h/Library/Containers/com.b",       "/h/Library/Preferences/com.b.plist",
      "/h/Library/Group Containers/group.a", "/h/Library/Caches/com.b",
      "/h/Library/containers/com.a",       "/h/Library/Caches/Com.b",
      "/h/Library/Caches/\u00E9",          "/h/Library/Caches/e\u0301x",
  };
  // Composed comparison matters for the last Caches entry. By raw bytes, "e" plus a combining
  // accent would sort before the single character "é"; composed, it reads "éx" and follows it.
  sortLeftoverCandidates(paths);
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "/h/Library/Caches/Com.b",  // upper-case ASCII before lower-case
                       "/h/Library/Caches/com.b",
                       "/h/Library/Caches/\u00E9",
                       "/h/Library/Caches/e\u0301x",  // compared composed: "éx" after "é"
                       "/h/Library/Preferences/com.b.plist",
                       "/h/Library/Containers/com.b",
                       "/h/Library/Group Containers/group.a",
                       "/h/Library/containers/com.a",
                   }));
  // With two arguments this is an ordering that tells whether the first path goes before the
  // second. Equal paths give false, as a sort comparison must. "/z" goes before "/a/Containers/x"
  // because being a container outweighs the text.
  EXPECT_FALSE(isContainerPath("/a", "/a"));
  EXPECT_TRUE(isContainerPath("/z", "/a/Containers/x"));
  EXPECT_FALSE(isContainerPath("/a/Containers/x", "/z"));
}

// Items of equal size must keep their earlier order, which an unstable sort would not guarantee.
// Here 30 appears at /b and /d and 10 at /a and /c, and both pairs come out in that sequence.
TEST(ResultOrderings, SizeOrderIsStable) {
  std::vector<records::LeftoverFile> leftovers = {
      {"/a", 10, LeftoverCategory::logs, {}, {}}, {"/b", 30, LeftoverCategory::logs, {}, {}},
      {"/c", 10, LeftoverCategory::logs, {}, {}}, {"/d", 30, LeftoverCategory::logs, {}, {}},
      {"/e", 0, LeftoverCategory::logs, {}, {}},
  };
  sortBySizeDescending(leftovers);
  std::vector<std::string> order;
  for (const auto& leftover : leftovers) order.push_back(leftover.path);
  EXPECT_EQ(order, (std::vector<std::string>{"/b", "/d", "/a", "/c", "/e"}));

  // The same ordering must hold for the other record type, again with two equal sizes around a
  // larger one.
  std::vector<records::ScanPathsItem> files = {{"/x", 1, false, {}, {}}, {"/y", 5, false, {}, {}},
                                              {"/z", 1, false, {}, {}}};
  sortBySizeDescending(files);
  EXPECT_EQ(files[0].path, "/y");
  EXPECT_EQ(files[1].path, "/x");
  EXPECT_EQ(files[2].path, "/z");
}

TEST(ResultOrderings, PathOrderIgnoresCaseAndKeepsTiesInPlace) {
  struct Item {
    std::string path;
    int original;
  };
  // Ignoring case leaves two pairs of equal paths. The numbers record the starting positions, so
  // the result 1, 3, 0, 2 shows both the order of the pairs and that neither pair was swapped.
  std::vector<Item> items = {{"/b/App", 0}, {"/A/x", 1}, {"/B/app", 2}, {"/a/x", 3}};
  sortByPathLocalizedCaseInsensitive(items);
  std::vector<int> order;
  for (const auto& item : items) order.push_back(item.original);
  EXPECT_EQ(order, (std::vector<int>{1, 3, 0, 2}));

  // This ordering does not fold case: "B" precedes "a" because upper-case ASCII has lower codes,
  // and the accented letter follows all of ASCII.
  std::vector<std::string> paths = {"/tmp/b", "/tmp/B", "/tmp/a", "/tmp/\u00E9"};
  sortInTextOrder(paths);
  EXPECT_EQ(paths, (std::vector<std::string>{"/tmp/B", "/tmp/a", "/tmp/b", "/tmp/\u00E9"}));
}

}  // namespace
}  // namespace corvane::service
