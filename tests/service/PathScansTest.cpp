// Path scans and listings on real trees: what each reports, what it leaves
// out, and how unreadable parts show.
#include "service/PathScans.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/user/ConfigurationStrings.h"
#include "support/DeletionFixtures.h"
#include "support/TestUser.h"

// Test-only equality and printing, found by argument lookup.
namespace corvane::records {
// The optional fields count too: an absent measurementComplete differs from a present false, so
// expected items must say nullopt where a call does not fill the field in.
static bool operator==(const ScanPathsItem& a, const ScanPathsItem& b) {
  return a.path == b.path && a.size == b.size && a.isDirectory == b.isDirectory &&
         a.measurementComplete == b.measurementComplete && a.logicalSize == b.logicalSize;
}

// An absent optional prints as "-", which keeps it apart from a present 0 in failure messages.
[[maybe_unused]] static void PrintTo(const ScanPathsItem& item, std::ostream* out) {
  *out << "{" << item.path << ", " << item.size << ", " << item.isDirectory << ", "
       << (item.measurementComplete ? std::to_string(*item.measurementComplete) : "-") << ", "
       << (item.logicalSize ? std::to_string(*item.logicalSize) : "-") << "}";
}

}  // namespace corvane::records

namespace corvane::service {
namespace {

namespace fs = std::filesystem;
using records::ScanPathsItem;
using testing::allocatedBytes;
using testing::writeBytes;
using testing::writeFile;

// The per-user cache folder, with the trailing "/" the system gives it.
class CacheFolderStrings final : public platform::ConfigurationStrings {
 public:
  explicit CacheFolderStrings(std::string cache) : cache_(std::move(cache) + "/") {}
  // Returns the full length including the terminating NUL, whatever the buffer size, and 0 for
  // another name. A caller can thus tell that its buffer was too small. For a stored "/t/c/" the
  // result is 6, and a buffer of 4 receives "/t/c" without a terminator.
  std::size_t read(int name, char* buffer, std::size_t size) const override {
    if (name != platform::kDarwinUserCacheDirectoryName) return 0;
    std::memcpy(buffer, cache_.c_str(), std::min(size, cache_.size() + 1));
    return cache_.size() + 1;
  }

 private:
  std::string cache_;
};

std::vector<std::string> pathsOf(const std::vector<records::ScanPathsItem>& items) {
  std::vector<std::string> paths;
  for (const auto& item : items) paths.push_back(item.path);
  return paths;
}

// Takes the vector by value, so the caller's list keeps its order. Used where a check is about
// which names come back and not about their sequence.
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The target comes first, as with symlink, and need not exist; the folder that holds the link
// must. A failed assertion leaves just this helper, so the calling test runs on.
void link(const std::string& target, const std::string& path) { ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0); }

class PathScansTest : public ::testing::Test {
 protected:
  // The service is built at the first call, which lets a test change environment beforehand. Later
  // calls return the same object, so a test that needs a second environment constructs its own
  // PathScanService.
  PathScanService& service() {
    if (!service_) service_.emplace(environment);
    return *service_;
  }
  // By default the threshold is one byte, the cap 100 items, sizes are allocated ones and nothing
  // is excluded, so a test spells out just the arguments it is about.
  LargeFileScan findLarge(const std::vector<std::string>& roots, std::int64_t minSize = 1,
                          std::int64_t maxItems = 100, bool preferLogicalSize = false,
                          const std::vector<std::string>& names = {}, const std::vector<std::string>& suffixes = {}) {
    return service().findLargeFiles(roots, minSize, maxItems, preferLogicalSize, names, suffixes);
  }

  // Must stay above root, whose initializer uses it: members are initialized in the order of their
  // declaration. The root folder itself does not exist until a test writes below it.
  testing::ScratchDir scratch;
  std::string root = scratch / "root";
  PathScanService::Environment environment = PathScanService::Environment::system();
  testing::ProcessLogCapture processLog;

 private:
  std::optional<PathScanService> service_;
};

// ---- scanPaths ---------------------------------------------------------------

TEST_F(PathScansTest, ScanPathsMeasuresTheFirstPathsAndLeavesOutWhatItCannotSee) {
  writeBytes(root + "/file", 6000);
  writeBytes(root + "/folder/inner", 9000);
  const std::string missing = root + "/missing";

  // The limit of 2 takes the first two paths. A folder's size is that of the file inside it, and
  // logicalSize stays absent in these results.
  EXPECT_EQ(service().scanPaths({root + "/file", root + "/folder", missing}, 2, false),
            (std::vector<records::ScanPathsItem>{{root + "/file", allocatedBytes(root + "/file"), false, true, std::nullopt},
                                        {root + "/folder", allocatedBytes(root + "/folder/inner"), true, true,
                                         std::nullopt}}));
  // A negative limit still lets one path through.
  EXPECT_EQ(pathsOf(service().scanPaths({root + "/file", missing}, -7, false)), (std::vector<std::string>{root + "/file"}));
  // The limit counts the paths given, not the items returned. The missing path uses up the one
  // place, so the existing file behind it is never looked at.
  EXPECT_TRUE(service().scanPaths({missing, root + "/file"}, 1, false).empty());
  // With the last argument true, a missing path is reported as 0 bytes with a complete
  // measurement, unlike the unreadable folder in the next test, which is reported as incomplete.
  EXPECT_EQ(service().scanPaths({missing}, 10, true),
            (std::vector<records::ScanPathsItem>{{missing, 0, false, true, std::nullopt}}));
}

TEST_F(PathScansTest, ScanPathsLeavesOutUnreadableEmptyMeasurementsUnlessAsked) {
  CORVANE_SKIP_WITHOUT_TEST_USER();
  // Both locked folders get mode 0700 below, so they belong to the creating user and the test user
  // cannot open them.
  fs::create_directories(root + "/locked/inside");
  writeBytes(root + "/partial/visible", 5000);
  fs::create_directories(root + "/partial/locked");
  ::chmod((root + "/locked").c_str(), 0700);
  ::chmod((root + "/partial/locked").c_str(), 0700);
  const auto visible = allocatedBytes(root + "/partial/visible");
  // The checks run as the test user and hand back a number: 1 if the first call was wrong, 2 if
  // the second was, 0 if both held.
  const int code = testing::runAsTestUser([&] {
    // The locked folder measures as 0 bytes and incomplete, so it is dropped. The other one is
    // also incomplete, but its visible file gives it a size, so it stays with measurementComplete
    // false.
    const auto items = service().scanPaths({root + "/locked", root + "/partial"}, 10, false);
    if (items.size() != 1 || !(items[0] == records::ScanPathsItem{root + "/partial", visible, true, false, std::nullopt}))
      return 1;
    const auto reported = service().scanPaths({root + "/locked"}, 10, true);
    if (reported.size() != 1 || !(reported[0] == records::ScanPathsItem{root + "/locked", 0, true, false, std::nullopt}))
      return 2;
    return 0;
  });
  EXPECT_EQ(code, 0);
}

// ---- listDirectory and listSubdirectories --------------------------------------

TEST_F(PathScansTest, ListDirectorySortsByCodePointMeasuresAndNeverFollowsLinks) {
  // The expected order follows the first bytes: "." is 0x2E, "Z" 0x5A, "a" 0x61, "b" 0x62 and "ä"
  // starts with 0xC3. Upper case therefore comes before lower case.
  writeBytes(root + "/Zeta", 7000);
  writeBytes(root + "/alpha/inner/x", 20000);
  writeBytes(root + "/\xC3\xA4rger", 100);  // "ärger" sorts after every ASCII name
  // This name is left out of the listing, while the other dot file below stays in.
  writeBytes(root + "/.DS_Store", 100);
  writeBytes(root + "/.hidden", 100);
  link(root + "/alpha", root + "/beta-link");

  const auto measured = service().listDirectory(root, true);
  ASSERT_TRUE(measured);
  // The link is expected with its own blocks, in units of 512 bytes, and as a non-folder. Had it
  // been followed, it would show the 20000 bytes of alpha and count as a folder.
  struct stat linkStatus {};
  ASSERT_EQ(::lstat((root + "/beta-link").c_str(), &linkStatus), 0);
  EXPECT_EQ(*measured,
            (std::vector<records::ScanPathsItem>{
                {root + "/.hidden", allocatedBytes(root + "/.hidden"), false, std::nullopt, std::nullopt},
                {root + "/Zeta", allocatedBytes(root + "/Zeta"), false, std::nullopt, std::nullopt},
                {root + "/alpha", allocatedBytes(root + "/alpha/inner/x"), true, std::nullopt, std::nullopt},
                {root + "/beta-link", static_cast<std::int64_t>(linkStatus.st_blocks) * 512, false, std::nullopt,
                 std::nullopt},
                {root + "/\xC3\xA4rger", allocatedBytes(root + "/\xC3\xA4rger"), false, std::nullopt, std::nullopt},
            }));

  // The slash at the end of the argument must not show up doubled in the returned paths. Without
  // measuring, sizes are 0 but folders are still told from files.
  const auto unmeasured = service().listDirectory(root + "/", false);
  ASSERT_TRUE(unmeasured);
  // Stops the test on a wrong count, since the next line reads the third element.
  ASSERT_EQ(unmeasured->size(), 5u);
  EXPECT_EQ((*unmeasured)[2], (records::ScanPathsItem{root + "/alpha", 0, true, std::nullopt, std::nullopt}));
  for (const auto& item : *unmeasured) EXPECT_EQ(item.size, 0) << item.path;

  // A path that cannot be listed gives no value at all, which callers can tell from an existing
  // empty folder. A plain file counts as such a path.
  EXPECT_FALSE(service().listDirectory(root + "/missing", true));
  EXPECT_FALSE(service().listDirectory(root + "/Zeta", true));
  EXPECT_FALSE(service().listDirectory("", true));
}

// Expected are plain folders and links that lead to a folder. The hidden folder, the file, the
// link to a file and the dangling link drop out.
TEST_F(PathScansTest, ListSubdirectoriesKeepsVisibleFoldersAndLinksToFolders) {
  fs::create_directories(root + "/sub");
  fs::create_directories(root + "/.git");
  fs::create_directories(root + "/excluded");
  fs::create_directories(root + "/excluded-not");
  writeBytes(root + "/file", 10);
  link(root + "/sub", root + "/link");
  link(root + "/file", root + "/file-link");
  link(root + "/gone", root + "/dangling");

  // On disk the name is "e" followed by the combining accent U+0301, while the exclusion uses the
  // single character U+00E9; they must still match. "excluded" has to match the whole name, so
  // "excluded-not" stays, and "SUB" does not exclude "sub".
  fs::create_directories(root + "/Cafe\xCC\x81");
  EXPECT_EQ(sorted(service().listSubdirectories(root, {"excluded", "SUB", "Caf\xC3\xA9"})),
            (std::vector<std::string>{"excluded-not", "link", "sub"}));
  // Unlike listDirectory, this call answers a missing folder or a file with an empty list.
  EXPECT_TRUE(service().listSubdirectories(root + "/missing", {}).empty());
  EXPECT_TRUE(service().listSubdirectories(root + "/file", {}).empty());
}

// ---- scanDarwinUserCaches ------------------------------------------------------

TEST_F(PathScansTest, DarwinUserCachesAreTheNonEmptyFoldersOfOtherApplications) {
  const std::string cache = scratch / "cache";
  // The first two names are left out of the result, compared with regard to case, so the last one
  // is kept. The first and last names are two separate folders only on a case-sensitive file
  // system.
  for (const char* name : {"com.corvane.zav", "com.halvorsent.CorvaneHelper", "com.example.full", "com.Corvane.Zav"})
    writeBytes(cache + "/" + name + "/entry", 10);
  fs::create_directories(cache + "/com.example.empty");
  writeBytes(cache + "/plain-file", 10);
  // A link to a non-empty folder counts under its own path, so the same folder appears twice in
  // the result.
  link(cache + "/com.example.full", cache + "/linked");

  // The environment holds just a pointer to this object, so it must live as long as the service
  // that uses it. It is set before the first service() call, which builds the service.
  CacheFolderStrings strings(cache);
  environment.configurationStrings = &strings;
  EXPECT_EQ(sorted(service().scanDarwinUserCaches()),
            (std::vector<std::string>{cache + "/com.Corvane.Zav", cache + "/com.example.full", cache + "/linked"}));

  platform::NoConfigurationStrings none;
  environment.configurationStrings = &none;
  // The fixture's service already exists with the earlier strings, hence a new one for the changed
  // environment.
  PathScanService withoutCache(environment);
  EXPECT_TRUE(withoutCache.scanDarwinUserCaches().empty());
  CacheFolderStrings missing(scratch / "missing");
  environment.configurationStrings = &missing;
  EXPECT_TRUE(PathScanService(environment).scanDarwinUserCaches().empty());
}

// ---- findLargeFiles --------------------------------------------------------------

TEST_F(PathScansTest, LargeFilesAreFilesAndPackagesAtOrAboveTheThresholdLargestFirst) {
  writeBytes(root + "/small", 4000);
  writeBytes(root + "/big", 200000);
  writeBytes(root + "/nested/deeper/medium", 60000);
  writeBytes(root + "/empty-file", 0);
  writeBytes(root + "/.hidden-big", 300000);
  writeBytes(root + "/.hidden-folder/big", 300000);
  // A package is reported as one item with the sum of its files. The 90000-byte tool inside is
  // above the threshold by itself but must not be listed separately.
  writeBytes(root + "/Tool.app/Contents/MacOS/tool", 90000);
  writeBytes(root + "/Tool.app/Contents/Info.plist", 40000);
  link(root + "/big", root + "/big-link");
  // The target is created on the next line, outside the scanned root. Its 500000 bytes would head
  // the result if links were followed.
  link(scratch / "outside", root + "/outside-link");
  writeBytes(scratch / "outside/huge", 500000);

  const auto package = allocatedBytes(root + "/Tool.app/Contents/MacOS/tool") +
                       allocatedBytes(root + "/Tool.app/Contents/Info.plist");
  const auto scan = findLarge({root}, 50000);
  EXPECT_TRUE(scan.complete);
  // Largest first: about 200000, then 90000 + 40000 for the package, then 60000. Files carry their
  // logical length in the last field, the package has none.
  EXPECT_EQ(scan.items,
            (std::vector<records::ScanPathsItem>{
                {root + "/big", allocatedBytes(root + "/big"), false, std::nullopt, 200000},
                {root + "/Tool.app", package, true, std::nullopt, std::nullopt},
                {root + "/nested/deeper/medium", allocatedBytes(root + "/nested/deeper/medium"), false, std::nullopt,
                 60000},
            }));

  // A threshold of 0 still means at least one byte.
  const auto all = findLarge({root}, 0);
  // The 4000-byte file now qualifies, the empty one still does not, and hidden entries stay out
  // whatever the threshold.
  EXPECT_EQ(sorted(pathsOf(all.items)),
            (std::vector<std::string>{root + "/Tool.app", root + "/big", root + "/nested/deeper/medium",
                                      root + "/small"}));

  // The lines looked for belong to the first scan, since the second one finds four items and not
  // three.
  const auto lines = processLog.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[CorvaneHelper] findLargeFiles scanning: " + root), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[CorvaneHelper] findLargeFiles done " + root + ": 3 items (total 3)"),
            lines.end());
}

TEST_F(PathScansTest, LogicalSizesCountOnlyWhenPreferred) {
  // A sparse file: long, but with hardly anything allocated.
  fs::create_directories(root);
  {
    const int fd = ::open((root + "/sparse").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // Extending a file with ftruncate sets its length without writing data, so a file system with
    // sparse files allocates next to nothing for it.
    ASSERT_EQ(::ftruncate(fd, 50'000'000), 0);
    ::close(fd);
  }
  // Checks the premise: if the file system had allocated the blocks after all, the two scans below
  // would prove nothing.
  ASSERT_LT(allocatedBytes(root + "/sparse"), 1'000'000);
  EXPECT_TRUE(findLarge({root}, 1'000'000).items.empty());
  // The same threshold now lets the file through, and the logical length fills both size and
  // logicalSize.
  EXPECT_EQ(findLarge({root}, 1'000'000, 10, true).items,
            (std::vector<records::ScanPathsItem>{{root + "/sparse", 50'000'000, false, std::nullopt, 50'000'000}}));
}

TEST_F(PathScansTest, ExcludedFolderNamesMatchExactlyAndSuffixesMatchEndings) {
  // A decomposed "é" on disk matches the composed one the client sends.
  for (const char* file : {"node_modules/a", "my_node_modules/b", "x/node_modules/c", "DerivedData.noindex/d",
                           "Build.noindex/e", "noindex-not/f", "keep/g", "Cafe\xCC\x81/h", "Le Cafe\xCC\x81/i"})
    writeBytes(root + "/" + file, 10000);
  // A name applies at each depth shown, so x/node_modules goes too, but it must match in full, so
  // my_node_modules stays. "keep/g" is a path and not a folder name, so it excludes nothing. The
  // suffixes remove both .noindex folders and "Le Café", while noindex-not merely starts with the
  // word.
  const auto scan =
      findLarge({root}, 1, 100, false, {"node_modules", "keep/g", "Caf\xC3\xA9"}, {".noindex", "e Caf\xC3\xA9"});
  // Skipping excluded folders is intended and does not count as an incomplete scan.
  EXPECT_TRUE(scan.complete);
  EXPECT_EQ(sorted(pathsOf(scan.items)),
            (std::vector<std::string>{root + "/keep/g", root + "/my_node_modules/b", root + "/noindex-not/f"}));
}

TEST_F(PathScansTest, TheCapKeepsTheFirstItemsFoundAndStopsBeforeLaterRoots) {
  const std::string a = scratch / "a";
  writeBytes(a + "/one", 10000);
  writeBytes(a + "/two", 30000);
  writeBytes(a + "/three", 20000);
  writeBytes(scratch / "b/four", 90000);
  // The first two of the folder's own listing order.
  std::vector<std::string> listed;
  // The order of a directory listing is unspecified, so the expected pair is read from the folder
  // itself instead of being written down here.
  for (const auto& entry : fs::directory_iterator(a)) listed.push_back(entry.path().string());
  listed.resize(2);

  // Folder a fills the cap of 2, so b/four is never reached although it is the largest file. The
  // cap limits the search itself; it does not pick the largest items overall. Stopping there still
  // leaves complete true.
  const auto capped = findLarge({a, scratch / "b"}, 1, 2);
  EXPECT_TRUE(capped.complete);
  EXPECT_EQ(sorted(pathsOf(capped.items)), sorted(listed));
  // The items that were kept are still sorted by size.
  EXPECT_GE(capped.items[0].size, capped.items[1].size);

  // A cap of 0 works as 1, and the first root given uses it up.
  const auto one = findLarge({scratch / "b", a}, 1, 0);
  EXPECT_EQ(pathsOf(one.items), (std::vector<std::string>{scratch / "b/four"}));
  EXPECT_TRUE(one.complete);
}

TEST_F(PathScansTest, RootsAreScannedEachOnTheirOwnAndOnlyMissingOnesKeepTheScanComplete) {
  writeBytes(root + "/sub/file", 10000);
  // Overlapping roots are not merged: the file is reported once for root and once for root/sub.
  // The missing root adds nothing and leaves complete true.
  const auto nested = findLarge({root, root + "/sub", root + "/missing"});
  EXPECT_EQ(pathsOf(nested.items), (std::vector<std::string>{root + "/sub/file", root + "/sub/file"}));
  EXPECT_TRUE(nested.complete);

  // A file given as a root yields no item and clears complete. The single item comes from the
  // second root, which is still scanned.
  const auto fileRoot = findLarge({root + "/sub/file", root});
  EXPECT_EQ(fileRoot.items.size(), 1u);
  EXPECT_FALSE(fileRoot.complete);
}

TEST_F(PathScansTest, UnreadableRootsFoldersAndPackagesClearCompleteness) {
  CORVANE_SKIP_WITHOUT_TEST_USER();
  writeBytes(root + "/visible", 10000);
  writeBytes(root + "/locked/hidden", 10000);
  writeBytes(root + "/Locked.app/Contents/binary", 10000);
  writeBytes(scratch / "closed/file", 10000);
  // The test user can open neither the folder nor the package, so what they hold can be neither
  // listed nor measured.
  for (const char* folder : {"/locked", "/Locked.app"}) ::chmod((root + folder).c_str(), 0700);
  ::chmod((scratch / "closed").c_str(), 0700);
  ::chmod((root + "/visible").c_str(), 0644);

  // Return codes name the failed check: 1 for the items, 2 for completeness, 3 for the closed
  // root.
  const int code = testing::runAsTestUser([&] {
    const auto scan = findLarge({root});
    if (pathsOf(scan.items) != std::vector<std::string>{root + "/visible"}) return 1;
    if (scan.complete) return 2;
    // This root exists but cannot be opened, so the scan is incomplete, whereas a missing root
    // would not have cleared the flag.
    const auto closed = findLarge({scratch / "closed"});
    if (!closed.items.empty() || closed.complete) return 3;
    return 0;
  });
  EXPECT_EQ(code, 0);
}

// ---- folder markers ------------------------------------------------------------

TEST_F(PathScansTest, FolderMarkersFollowLinksAndProjectBundlesMatchCaseSensitively) {
  // Paths in files and both halves of each link, target first and then name, are relative to the
  // case's folder.
  struct Case {
    std::string folder;
    std::vector<std::string> files;
    std::vector<std::pair<std::string, std::string>> links;
    bool versionControl;
    bool project;
  };
  // A version control marker may be a file, a folder or a link that resolves; a dangling link is
  // none. The two kinds of marker are independent, and a project bundle need not be a folder, as
  // the workspace-file case shows.
  const Case cases[] = {
      {"git-file", {".git"}, {}, true, false},
      {"hg-folder", {".hg/store"}, {}, true, false},
      {"svn-link", {"real/x"}, {{"real", ".svn"}}, true, false},
      {"dangling", {}, {{"nowhere", ".git"}}, false, false},
      {"idea", {".idea/workspace.xml"}, {}, false, true},
      {"package", {"Package.swift"}, {}, false, true},
      {"xcode", {"App.xcodeproj/project.pbxproj"}, {}, false, true},
      {"workspace-file", {"All.xcworkspace"}, {}, false, true},
      {"wrong-case", {"App.XCODEPROJ/x", "package.swift"}, {}, false, false},
      {"plain", {"README"}, {}, false, false},
  };
  for (const auto& c : cases) {
    const std::string folder = root + "/" + c.folder;
    // Needed for the dangling case, which writes no file that would create its folder before the
    // link is made.
    fs::create_directories(folder);
    for (const auto& file : c.files) writeBytes(folder + "/" + file, 1);
    for (const auto& [target, name] : c.links) link(folder + "/" + target, folder + "/" + name);
    EXPECT_EQ(service().hasVersionControlMarker(folder), c.versionControl) << c.folder;
    EXPECT_EQ(service().isProjectRoot(folder), c.project) << c.folder;
  }
  EXPECT_FALSE(service().isProjectRoot(root + "/missing"));
}

}  // namespace
}  // namespace corvane::service
