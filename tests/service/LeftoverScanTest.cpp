// The leftover scan on a fixture home: real folders, real signed bundles, a
// lister that counts what the scan lists.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/user/ConfigurationStrings.h"
#include "platform/walk/FolderLister.h"
#include "platform/codesign/SignedManifestCodeSigning.h"
#include "service/LeftoverScan.h"
#include "service/LeftoverScanSupport.h"
#include "records/LeftoverFile.h"
#include "support/DeletionFixtures.h"
#include "support/SigningFixture.h"
#include "support/TestUser.h"

namespace corvane::service {
namespace {

namespace fs = std::filesystem;
using records::LeftoverCategory;
using records::LeftoverFile;
using corvane::testing::SigningFixture;
using corvane::testing::writeBytes;

// Passes each request to the system lister, so the scan sees real folder contents, and keeps a
// count per folder text. Two spellings of one folder would be counted separately.
class CountingLister final : public platform::FolderLister {
 public:
  platform::FolderListing list(const std::string& folder) const override {
    {
      // The lock covers just the counter and is released before the real listing, so listings on
      // several threads do not wait for each other's disk access.
      std::lock_guard lock(mutex_);
      ++counts_[folder];
    }
    return platform::systemFolderLister().list(folder);
  }
  // Returns a copy made under the lock, which the caller can walk through without holding it.
  std::map<std::string, int> counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
  }

 private:
  // list() and counts() are const, so the mutex and the counters must be mutable to be used there.
  mutable std::mutex mutex_;
  mutable std::map<std::string, int> counts_;
};

// The per-user cache and temporary folders of the fixture.
class FixtureFolderStrings final : public platform::ConfigurationStrings {
 public:
  // Each value gets a trailing slash, so code that appends a name to it has to cope with one
  // already being there.
  FixtureFolderStrings(std::string cache, std::string temporary)
      : cache_(std::move(cache) + "/"), temporary_(std::move(temporary) + "/") {}
  // Follows the confstr convention: the result is the length needed including the final zero byte,
  // and 0 means an unknown name. For "/a/" that is 4, even if a two-byte buffer received just
  // "/a". A result larger than the size tells the caller that the text was cut.
  std::size_t read(int name, char* buffer, std::size_t size) const override {
    const std::string* value = name == platform::kDarwinUserCacheDirectoryName  ? &cache_
                               : name == platform::kDarwinUserTempDirectoryName ? &temporary_
                                                                                : nullptr;
    if (value == nullptr) return 0;
    std::memcpy(buffer, value->c_str(), std::min(size, value->size() + 1));
    return value->size() + 1;
  }

 private:
  std::string cache_;
  std::string temporary_;
};

// Allocated bytes below a folder the way the scan counts them (links are
// neither followed nor counted), or of one item.
std::int64_t expectedSize(const std::string& path) {
  struct stat status {};
  // stat() follows a link given as the starting path, and a path that cannot be examined counts as
  // zero bytes.
  if (::stat(path.c_str(), &status) != 0) return 0;
  if (!S_ISDIR(status.st_mode)) return allocatedSize(path);
  std::int64_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    // is_symlink() has to be asked as well, since is_directory() and the file size would otherwise
    // speak for the link's target. The iterator does not descend into linked folders by default.
    if (entry.is_symlink() || entry.is_directory()) continue;
    total += allocatedSize(entry.path());
  }
  return total;
}

// Gives each test its own home, system folders, signer list and listing counter, and wires them
// into one environment. The environment holds pointers to the other members, so a service made
// from it must not outlive the fixture.
class LeftoverScanTest : public ::testing::Test {
 protected:
  LeftoverScanTest() {
    ::chmod(fixture.dir().c_str(), 0755);
    // Creates the home and its Library together. A test that needs Library to be absent has to
    // remove it again.
    fs::create_directories(lib);
    homes.databaseHome = home;
    environment.homes = &homes;
    environment.folderLister = &lister;
    environment.configurationStrings = &strings;
    environment.codeSigning = &signing;
  }

  // Makes a new service for each call, so a second scan in the same test cannot reuse anything
  // held by the first service.
  std::vector<LeftoverFile> scan(const std::string& bundleId, const std::optional<std::string>& appPath) {
    LeftoverScanService service(environment);
    return service.scanLeftovers(bundleId, appPath);
  }

  // A signed bundle with one same-team extension carrying an app group.
  std::string signedWriter() {
    const std::string app = fixture.path("Apps/Acme Writer.app");
    const std::string extension = app + "/Contents/PlugIns/Share.appex";
    // Both bundles need an Info.plist and an executable before they are signed. The executable's
    // text includes the bundle path, so the two programs differ.
    for (const auto& bundle : {app, extension}) {
      fs::create_directories(bundle + "/Contents/MacOS");
      SigningFixture::writeInfoPlist(bundle, "main");
      SigningFixture::writeFile(bundle + "/Contents/MacOS/main", "program " + bundle, 0755);
    }
    // The inner bundle is signed before the one around it, the usual order for nested code. Its
    // group entitlement is what later ties group.com.acme.writer to the application, since the
    // outer bundle is signed without one.
    fixture.sign(extension, "com.acme.writer.share",
                 {{"com.apple.security.application-groups", {"group.com.acme.writer"}}});
    fixture.sign(app, "com.acme.writer");
    return app;
  }

  // Members are initialised in the order they are declared. The paths, strings and signing object
  // below are built from this fixture, so it has to stay first.
  SigningFixture fixture{"TEAMACME01"};
  std::string home = fixture.path("home");
  std::string lib = home + "/Library";
  testing::FakeHomeFolders homes;
  CountingLister lister;
  FixtureFolderStrings strings{fixture.path("darwin-cache"), fixture.path("darwin-temp")};
  platform::SignedManifestCodeSigning signing{fixture.trustedSignersPath()};
  LeftoverScanService::Environment environment = LeftoverScanService::Environment::system();
};

// Plants one item for each way of being found, along with near misses that must stay out. Paths
// come from the identifier, from the signature's extension and group, and from the application
// name.
TEST_F(LeftoverScanTest, FindsIdentifierPathsSignatureCandidatesAndNameMatchesListingEachFolderOnce) {
  const std::string app = signedWriter();
  writeBytes(lib + "/Caches/com.acme.writer/a.bin", 20000);
  // The link lies inside a folder that is reported. Its target is already counted once, so
  // following the link would add those 20000 bytes a second time and break the size comparison.
  ASSERT_EQ(::symlink((lib + "/Caches/com.acme.writer/a.bin").c_str(), (lib + "/Caches/com.acme.writer/link").c_str()), 0);
  writeBytes(lib + "/Preferences/com.acme.writer.plist", 100);
  writeBytes(lib + "/Application Support/Acme/Acme Writer/data", 5000);  // in the vendor's folder
  writeBytes(lib + "/Application Support/Acme/Unrelated/x", 100);
  writeBytes(lib + "/Caches/Other Vendor/com.acme.writer.shipit/x", 3000);  // contains the identifier
  writeBytes(lib + "/Caches/Other Vendor/Acme Writer/x", 100);              // no vendor folder: no name rule
  writeBytes(lib + "/Logs/Acme Writer", 100);
  writeBytes(lib + "/Logs/Unrelated.log", 100);
  writeBytes(lib + "/Containers/com.acme.writer/Data/f", 1000);
  writeBytes(lib + "/Group Containers/group.com.acme.writer/f", 2000);
  writeBytes(lib + "/Caches/com.acme.writer.share/f", 400);
  writeBytes(fixture.path("darwin-cache/com.acme.writer/f"), 100);
  writeBytes(lib + "/Caches/Acme/com.acme.writer/nested/deep", 700);  // vendor folder, identifier inside

  const auto leftovers = scan("com.acme.writer", app);

  // The planted items missing from this map are the near misses, such as Other Vendor/Acme Writer
  // and Unrelated.log. The darwin-cache entry is a supporting file because its path has no
  // "/caches/" part.
  const std::map<std::string, LeftoverCategory> expected = {
      {app, LeftoverCategory::binaries},
      {lib + "/Caches/com.acme.writer", LeftoverCategory::installers},
      {lib + "/Preferences/com.acme.writer.plist", LeftoverCategory::preferences},
      {lib + "/Application Support/Acme/Acme Writer", LeftoverCategory::container},
      {lib + "/Caches/Other Vendor/com.acme.writer.shipit", LeftoverCategory::installers},
      {lib + "/Logs/Acme Writer", LeftoverCategory::logs},
      {lib + "/Containers/com.acme.writer", LeftoverCategory::container},
      {lib + "/Group Containers/group.com.acme.writer", LeftoverCategory::container},
      {lib + "/Caches/com.acme.writer.share", LeftoverCategory::installers},
      {fixture.path("darwin-cache/com.acme.writer"), LeftoverCategory::supportingFiles},
      {lib + "/Caches/Acme/com.acme.writer", LeftoverCategory::installers},
  };
  std::map<std::string, LeftoverCategory> found;
  for (const auto& leftover : leftovers) {
    found[leftover.path] = leftover.category;
    // The expected size is computed separately from the files on disk, not written as a number,
    // because allocated sizes depend on the file system.
    EXPECT_EQ(leftover.size, expectedSize(leftover.path)) << leftover.path;
    EXPECT_FALSE(leftover.accessDeniedMessage);
    EXPECT_FALSE(leftover.summarizedFilesCount);
  }
  EXPECT_EQ(found, expected);
  // The map above would silently merge a path reported twice. Comparing the length of the list as
  // well reveals such a duplicate.
  ASSERT_EQ(leftovers.size(), expected.size());  // each path once
  for (std::size_t i = 1; i < leftovers.size(); ++i) {
    // This must be an ASSERT so that the loop stops at the first break in the order. The bundle is
    // exempt from the tie rule below because it is added ahead of the candidates.
    ASSERT_GE(leftovers[i - 1].size, leftovers[i].size);
    // Equal sizes keep the order of addition: the bundle, then candidate order.
    if (leftovers[i - 1].size == leftovers[i].size && leftovers[i - 1].path != app) {
      EXPECT_TRUE(isContainerPath(leftovers[i - 1].path, leftovers[i].path))
          << leftovers[i - 1].path << " before " << leftovers[i].path;
    }
  }

  const auto counts = lister.counts();
  // Several rules look into the same folders, Caches for instance. A count of two would mean that
  // a listing was repeated instead of reused.
  for (const auto& [folder, count] : counts) EXPECT_EQ(count, 1) << folder;
  EXPECT_TRUE(counts.contains(lib + "/Caches/Other Vendor"));  // the vendor-folder rule ran
  EXPECT_TRUE(counts.contains(lib + "/Caches/com.acme.writer"));
}

// A leftover tree whose paths are longer than the kernel takes is measured
// whole: every level counts.
TEST_F(LeftoverScanTest, MeasuresTreesWhosePathsPassThePathLengthLimit) {
  const std::string cache = lib + "/Caches/com.acme.writer";
  fs::create_directories(cache);
  // The helper returns the bytes it created, which gives an expected total without walking the
  // tree by path. Such a walk would meet the same length limit that this test is about.
  const std::int64_t bytes = testing::makeDeepTree(cache, 1500);  // about 7,000 bytes of path
  ASSERT_GT(bytes, 0);
  const auto leftovers = scan("com.acme.writer", std::nullopt);
  ASSERT_EQ(leftovers.size(), 1u);
  EXPECT_EQ(leftovers[0].path, cache);
  EXPECT_EQ(leftovers[0].size, bytes);
}

// Each identifier would point somewhere too broad if joined without a check. An empty one turns
// Caches/ plus the identifier into the whole Caches folder, and "../Outside" leads from Caches to
// Library/Outside. The files planted here would then be reported.
TEST_F(LeftoverScanTest, IdentifiersThatCouldNameWholeFoldersBuildNoIdentifierPaths) {
  writeBytes(lib + "/Caches/big.bin", 50000);
  writeBytes(lib + "/Preferences/.plist", 100);
  writeBytes(home + "/Outside/secret", 100);
  writeBytes(lib + "/Outside/secret", 100);
  writeBytes(fixture.path("darwin-cache/x"), 100);
  for (const char* identifier : {"", "../Outside", "../../Outside", "com..acme", ".acme", "acme/../.."}) {
    const auto leftovers = scan(identifier, std::nullopt);
    // The message reads front() of a list that should be empty. That is fine because GoogleTest
    // evaluates the streamed part only when the check fails, and then the list has an entry.
    EXPECT_TRUE(leftovers.empty()) << "\"" << identifier << "\": " << leftovers.front().path;
  }
  // The empty identifier still gets the candidates that do not depend on it.
  writeBytes(lib + "/Logs/Acme Writer/x", 100);
  // The bundle is never created, so it adds no record, but its path still supplies the name that
  // leads to the log folder.
  const auto leftovers = scan("", fixture.path("Apps/Acme Writer.app"));
  ASSERT_EQ(leftovers.size(), 1u);
  EXPECT_EQ(leftovers[0].path, lib + "/Logs/Acme Writer");
}

TEST_F(LeftoverScanTest, ApplicationNamesAndMissingThings) {
  // Every ".app" goes from the name; a missing bundle adds no record.
  writeBytes(lib + "/Application Support/Mylication/x", 100);
  // Removing every ".app" from "My.application.app" takes the one in the middle too: "My" and
  // "lication" join to "Mylication". Cutting just the final extension would search for
  // "My.application" and find nothing.
  auto leftovers = scan("org.example", fixture.path("Apps/My.application.app"));
  ASSERT_EQ(leftovers.size(), 1u);
  EXPECT_EQ(leftovers[0].path, lib + "/Application Support/Mylication");

  // An application that left nothing: only its bundle. No dot: no vendor.
  fs::create_directories(fixture.path("Apps/Lonely.app/Contents"));
  // The bundle holds no files, yet it is still reported. A record depends on the path existing,
  // not on a size above zero.
  leftovers = scan("lonely", fixture.path("Apps/Lonely.app"));
  ASSERT_EQ(leftovers.size(), 1u);
  EXPECT_EQ(leftovers[0].category, LeftoverCategory::binaries);

  // Without a Library folder at all.
  fs::remove_all(lib);
  // Missing search folders give an empty result, not an error.
  EXPECT_TRUE(scan("com.acme.writer", std::nullopt).empty());
}

TEST_F(LeftoverScanTest, FiveHundredRecordsCountTheBundleAndDropContainerPathsFirstThenTemporaryFiles) {
  // The one application whose temporary files are listed, signed by its team.
  const auto codexKey = SigningFixture::newKey();
  // Both keys are trusted before the signing object is built from the signer list. The application
  // has to verify under the second team, because its temporary files are listed for that signer
  // alone.
  fixture.trust({{fixture.team(), fixture.key()}, {"2DC432GLL2", codexKey}});
  platform::SignedManifestCodeSigning codexSigning(fixture.trustedSignersPath());
  environment.codeSigning = &codexSigning;
  const std::string app = fixture.path("Apps/Codex.app");
  fs::create_directories(app + "/Contents/MacOS");
  SigningFixture::writeInfoPlist(app, "main");
  SigningFixture::writeFile(app + "/Contents/MacOS/main", "codex", 0755);
  fixture.sign(app, "com.openai.codex", codexKey, "2DC432GLL2");

  for (int i = 0; i < 600; ++i) {
    char name[64];
    // Three digits with leading zeros make text order equal number order, so the entries that
    // survive the limit can be predicted from their names.
    std::snprintf(name, sizeof name, "/Caches/com.openai.codex.%03d", i);
    writeBytes(lib + name, 10);
  }
  // Larger than the cache files and still expected to be missing. The limit is applied in
  // candidate order, where containers come last, before anything is sorted by size.
  writeBytes(lib + "/Containers/com.openai.codex/f", 100000);
  const std::vector<std::string> temporary = {fixture.path("darwin-temp/.com.openai.codex.AbC123"),
                                              fixture.path("darwin-temp/.com.openai.codex.zzzzz9")};
  writeBytes(temporary[0], 200000);
  writeBytes(temporary[1], 10);
  writeBytes(fixture.path("darwin-temp/.com.openai.codex.toolong1"), 10);  // not the name pattern

  const auto leftovers = scan("com.openai.codex", app);
  // The total is 1 bundle, 499 cache files and 2 temporary files. The first two groups fill the
  // limit of 500, and the temporary files are added on top of it.
  ASSERT_EQ(leftovers.size(), 502u);
  std::vector<std::string> caches;
  std::vector<std::string> temporaryFound;
  // Starts at the largest value so that the first record passes whatever its size. After that no
  // record may be larger than the one before it.
  std::int64_t previous = INT64_MAX;
  for (const auto& leftover : leftovers) {
    EXPECT_LE(leftover.size, previous);
    previous = leftover.size;
    if (leftover.category == LeftoverCategory::temporaryFile) {
      temporaryFound.push_back(leftover.path);
      EXPECT_EQ(leftover.size, allocatedSize(leftover.path));
    } else if (leftover.path != app) {
      caches.push_back(leftover.path);
    }
  }
  EXPECT_EQ(leftovers.front().path, temporary[0]);  // largest of all, beyond the limit
  // The records arrive in size order, so both lists are sorted by text before they are compared
  // with names.
  std::sort(temporaryFound.begin(), temporaryFound.end());
  EXPECT_EQ(temporaryFound, temporary);
  ASSERT_EQ(caches.size(), 499u);  // the bundle record counts toward 500
  std::sort(caches.begin(), caches.end());
  EXPECT_EQ(caches.front(), lib + "/Caches/com.openai.codex.000");
  // Names 000 to 498 make 499 entries. Names 499 to 599 were cut, which confirms that the limit
  // follows candidate order.
  EXPECT_EQ(caches.back(), lib + "/Caches/com.openai.codex.498");
}

TEST_F(LeftoverScanTest, RefusedContainerListingIsReportedAsAccessDenied) {
  CORVANE_SKIP_WITHOUT_TEST_USER();
  // The scan below runs as another user, who must be able to pass through these folders to reach
  // the protected ones inside.
  fs::permissions(home, fs::perms::all);
  fs::permissions(lib, fs::perms::all);
  writeBytes(lib + "/Containers/com.acme.writer/Data/f", 1000);
  ::chmod((lib + "/Containers/com.acme.writer").c_str(), 0700);  // root's alone
  // A container path need not be a folder. Trying to list this plain file fails, and the test
  // expects the same message as for a folder that refuses access.
  writeBytes(lib + "/Group Containers/com.acme.writer.file", 100);  // a file: not listable
  writeBytes(lib + "/Caches/com.acme.writer/f", 100);
  ::chmod((lib + "/Caches/com.acme.writer").c_str(), 0700);
  // The parents stay readable so that the entries can be seen. What is being tested is a known
  // item that cannot be opened, not one that is hidden.
  for (const auto& folder : {lib + "/Containers", lib + "/Group Containers", lib + "/Caches"})
    ::chmod(folder.c_str(), 0755);

  // The checks inside report through the returned number: 2, 3 and 4 each mark one failed group,
  // and 10 plus the count means that a number of paths other than three was found.
  const int code = corvane::testing::runAsTestUser([&] {
    const auto leftovers = scan("com.acme.writer", std::nullopt);
    std::map<std::string, LeftoverFile> byPath;
    for (const auto& leftover : leftovers) byPath[leftover.path] = leftover;
    if (byPath.size() != 3) return 10 + static_cast<int>(byPath.size());
    const auto& container = byPath[lib + "/Containers/com.acme.writer"];
    if (container.accessDeniedMessage != "Access denied" || container.size != 0 ||
        container.category != LeftoverCategory::container)
      return 2;
    if (byPath[lib + "/Group Containers/com.acme.writer.file"].accessDeniedMessage != "Access denied") return 3;
    // Not a container path: an unreadable folder simply measures 0.
    const auto& cache = byPath[lib + "/Caches/com.acme.writer"];
    if (cache.accessDeniedMessage || cache.size != 0 || cache.category != LeftoverCategory::installers) return 4;
    return 0;
  });
  EXPECT_EQ(code, 0);

  // A container path that does not exist is not reported.
  fs::remove_all(lib + "/Containers/com.acme.writer");
  // With the container gone and the Group Containers folder removed, a failed listing there means
  // absence. It must not be turned into an "Access denied" record.
  fs::remove_all(lib + "/Group Containers");
  for (const auto& leftover : scan("com.acme.writer", std::nullopt))
    EXPECT_FALSE(isContainerPath(leftover.path)) << leftover.path;
}

// Does not use the shared fixture class, since the editor's extra folders are granted by team and
// that class signs with a different one.
TEST(LeftoverScanEditor, DataRootsReachedThroughALinkAreLeftOut) {
  SigningFixture editorSigning{"UBF8T346G9"};
  ::chmod(editorSigning.dir().c_str(), 0755);
  const std::string home = editorSigning.path("home");
  const std::string app = editorSigning.path("Apps/Visual Studio Code.app");
  fs::create_directories(app + "/Contents/MacOS");
  SigningFixture::writeInfoPlist(app, "main");
  SigningFixture::writeFile(app + "/Contents/MacOS/main", "editor", 0755);
  editorSigning.sign(app, "com.microsoft.VSCode");
  writeBytes(home + "/.vscode/extensions/ext/x", 1000);
  writeBytes(home + "/Library/Caches/com.microsoft.VSCode.ShipIt/x", 1000);
  writeBytes(editorSigning.path("elsewhere/x"), 1000);
  fs::create_directories(home + "/Library/Application Support");
  // The folder name is one the editor owns, but the data lies elsewhere. Reporting it would
  // present the contents of an unrelated folder as the editor's.
  fs::create_directory_symlink(editorSigning.path("elsewhere"), home + "/Library/Application Support/Code");

  testing::FakeHomeFolders homes;
  homes.databaseHome = home;
  platform::SignedManifestCodeSigning signing(editorSigning.trustedSignersPath());
  // Starts from the real system environment and replaces the home, the signing and the
  // configuration strings. The replacements are locals, held by pointer, and are declared before
  // the service that uses them.
  auto environment = LeftoverScanService::Environment::system();
  environment.homes = &homes;
  environment.codeSigning = &signing;
  platform::NoConfigurationStrings noStrings;
  environment.configurationStrings = &noStrings;
  LeftoverScanService service(environment);

  // Collected as a set because this test is about which paths appear, not about their sizes or
  // order.
  std::set<std::string> paths;
  for (const auto& leftover : service.scanLeftovers("com.microsoft.VSCode", app)) paths.insert(leftover.path);
  EXPECT_EQ(paths, (std::set<std::string>{app, home + "/.vscode/extensions",
                                          home + "/Library/Caches/com.microsoft.VSCode.ShipIt"}));

  // The same folder without a link is reported.
  fs::remove(home + "/Library/Application Support/Code");
  // Creates a real folder where the link was. The path is unchanged, so its appearance now shows
  // that the link was the reason for leaving it out.
  writeBytes(home + "/Library/Application Support/Code/x", 1000);
  paths.clear();
  for (const auto& leftover : service.scanLeftovers("com.microsoft.VSCode", app)) paths.insert(leftover.path);
  EXPECT_TRUE(paths.contains(home + "/Library/Application Support/Code"));
  // Unsigned by the editor's team: none of the editor's extras.
  paths.clear();
  // Without an application path there is no signature to prove the team. The identifier alone must
  // not unlock the extensions folder or the data folder.
  for (const auto& leftover : service.scanLeftovers("com.microsoft.VSCode", std::nullopt)) paths.insert(leftover.path);
  EXPECT_FALSE(paths.contains(home + "/.vscode/extensions"));
  EXPECT_FALSE(paths.contains(home + "/Library/Application Support/Code"));
}

}  // namespace
}  // namespace corvane::service
