// Discovery of duplicate candidates on fixture home folders: what is
// listed, what each counter counts, the order, and walks of starts side by
// side giving the answer of one start after the other.
#include "safety/DuplicateFileDiscovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "safety/DuplicateFixtures.h"
#include "records/SocketResponse.h"

namespace corvane::safety::DuplicateFileSafety {
namespace {

std::vector<std::string> pathsOf(const Discovery& discovery, const std::string& home) {
  std::vector<std::string> paths;
  for (const auto& file : discovery.files) paths.push_back(file.path.substr(home.size()));
  return paths;
}

Discovery discoverIn(const std::string& home, std::optional<std::vector<std::string>> roots = std::nullopt,
                     bool parallel = false) {
  return discover(roots, home, neverCancelled, [](const std::string&) {}, parallel);
}

std::string json(const Discovery& discovery) { return records::encodeToString(discovery); }

// A home folder with one of everything the walk must list, count or pass over.
struct FixtureHome {
  ScratchDir scratch;
  std::string home = scratch / "home";
  FixtureHome() {
    const std::string h = home;
    sizedFile(h + "/Movies/a.mov", 2 * kMiB);
    sizedFile(h + "/Movies/small.bin", kMiB - 1);
    sizedFile(h + "/Movies/exact.bin", kMiB);
    sizedFile(h + "/Movies/huge.bin", 5'368'709'121);
    sizedFile(h + "/Movies/.hidden.bin", 2 * kMiB);
    sizedFile(h + "/Movies/pkg.app", 2 * kMiB);  // a file: no name test for files
    sizedFile(h + "/Movies/Kit.framework/x.bin", 2 * kMiB);
    sizedFile(h + "/Movies/Tool.APP/x.bin", 2 * kMiB);
    sizedFile(h + "/Movies/Library/x.bin", 2 * kMiB);
    sizedFile(h + "/Movies/node_modules/x.bin", 2 * kMiB);
    sizedFile(h + "/Movies/proj/x.bin", 2 * kMiB);
    fs::create_directories(h + "/Movies/proj/.git");
    sizedFile(h + "/Movies/xc/x.bin", 2 * kMiB);
    testing::writeFile(h + "/Movies/xc/App.xcodeproj");
    sizedFile(h + "/Movies/sub/deeper/y.bin", 3 * kMiB);
    ::symlink("a.mov", (h + "/Movies/link.bin").c_str());
    ::symlink((h + "/Music").c_str(), (h + "/Movies/linkdir").c_str());
    fs::create_directories(h + "/Documents/.git");  // the standard folder itself is never examined
    sizedFile(h + "/Documents/d.bin", kMiB);
    sizedFile(h + "/Library/z.bin", 2 * kMiB);
    sizedFile(h + "/.config/c.bin", 2 * kMiB);
    sizedFile(h + "/topfile.bin", 2 * kMiB);
    sizedFile(h + "/Music/m.bin", 4 * kMiB);
    fs::create_directories(h + "/Code/.git");
    sizedFile(h + "/Code/c.bin", 2 * kMiB);
  }
};

TEST(DuplicateDiscovery, WalksTheHomeChildrenAndCountsWhatItLeavesOut) {
  FixtureHome fixture;
  const auto discovery = discoverIn(fixture.home);
  EXPECT_EQ(pathsOf(discovery, fixture.home),
            (std::vector<std::string>{"/Documents/d.bin", "/Movies/a.mov", "/Movies/exact.bin", "/Movies/pkg.app",
                                      "/Movies/sub/deeper/y.bin", "/Music/m.bin"}));
  EXPECT_EQ(discovery.files[1].size, 2 * kMiB);
  EXPECT_EQ(discovery.summary, (Summary{.inspected = 8,
                                        .hashed = 0,
                                        .sizeExcluded = 2,
                                        .tooLarge = 1,
                                        .unreadable = 0,
                                        .unverifiedProject = 0,
                                        .truncated = false}));
  EXPECT_FALSE(discovery.accessLimited);
  EXPECT_EQ(json(discoverIn(fixture.home, std::nullopt, true)), json(discovery));
}

TEST(DuplicateDiscovery, GivenRootsAreResolvedInsideTheHomeSortedAndCountedOnce) {
  FixtureHome fixture;
  const std::string h = fixture.home;
  const std::vector<std::string> roots = {
      h + "/Music",         h + "/Movies/sub", h,                    // the home itself: unreadable
      "/etc",                                                          // outside: unreadable
      h + "/Movies/",                                                  // trailing "/": unreadable
      h + "/Library/Caches", h + "/.config", h + "/Movies/Kit.framework",  // dropped without a count
      h + "/Movies/sub",    h + "/Movies",                             // overlapping starts
      h + "/missing"};                                                 // cannot be examined
  for (const bool parallel : {false, true}) {
    const auto discovery = discoverIn(h, roots, parallel);
    EXPECT_EQ(pathsOf(discovery, h),
              (std::vector<std::string>{"/Movies/a.mov", "/Movies/exact.bin", "/Movies/pkg.app",
                                        "/Movies/sub/deeper/y.bin", "/Music/m.bin"}))
        << parallel;
    EXPECT_EQ(discovery.summary.inspected, 7);
    EXPECT_EQ(discovery.summary.unreadable, 4);
    EXPECT_EQ(discovery.summary.unverifiedProject, 0);
  }
  // A root inside a project folder is left out without a count.
  const auto project = discoverIn(h, std::vector<std::string>{h + "/Code"});
  EXPECT_TRUE(project.files.empty());
  EXPECT_EQ(project.summary, Summary{});
}

TEST(DuplicateDiscovery, StartsSideBySideGiveTheAnswerOfOneAfterTheOther) {
  ScratchDir scratch;
  const std::string h = scratch / "home";
  // Names in composed and decomposed form and mixed case order differently
  // by bytes than by composed code points.
  const std::vector<std::string> names = {"b", "B", "caf\u00e9", "cafe\u0301x", "a", "z", "\u00e9t\u00e9", "Z1"};
  int seed = 0;
  for (const auto& name : names)
    for (int i = 0; i < 5; ++i) sizedFile(h + "/" + name + "/d" + std::to_string(i % 2) + "/f" + std::to_string(i),
                                          kMiB + ++seed);
  const auto sequential = discoverIn(h);
  EXPECT_EQ(sequential.files.size(), names.size() * 5);
  EXPECT_EQ(json(discoverIn(h, std::nullopt, true)), json(sequential));
  EXPECT_EQ(sequential.files[0].path, h + "/B/d0/f0");
  EXPECT_EQ(sequential.files.back().path, h + "/\u00e9t\u00e9/d1/f3");
}

TEST(DuplicateDiscovery, ListsAtMostFiftyThousandFilesPerStart) {
  ScratchDir scratch;
  const std::string h = scratch / "home";
  for (int i = 0; i <= 50'000; ++i) sizedFile(h + "/A/f" + std::to_string(100'000 + i), kMiB);
  sizedFile(h + "/B/after", kMiB);
  for (const bool parallel : {false, true}) {
    const auto discovery = discoverIn(h, std::nullopt, parallel);
    ASSERT_EQ(discovery.files.size(), 50'001u);
    EXPECT_EQ(discovery.files[49'999].path, h + "/A/f149999");
    EXPECT_EQ(discovery.files.back().path, h + "/B/after");
    EXPECT_TRUE(discovery.summary.truncated);
    EXPECT_EQ(discovery.summary.inspected, 50'002);
  }
}

TEST(DuplicateDiscovery, DeepTreesAreWalkedWithoutHoldingEveryLevel) {
  ScratchDir scratch;
  const std::string h = scratch / "home";
  // At every level a folder "d" (walked first) and a file "f": the files
  // above the deepest levels are reached only after walking back up.
  std::string folder = h + "/Deep";
  std::vector<std::string> expected;
  for (int level = 0; level < 80; ++level) {
    sizedFile(folder + "/f", kMiB);
    folder += "/d";
  }
  sizedFile(folder + "/f", kMiB);
  const auto discovery = discoverIn(h);
  ASSERT_EQ(discovery.files.size(), 81u);
  EXPECT_EQ(discovery.files.front().path, folder + "/f");
  EXPECT_EQ(discovery.files.back().path, h + "/Deep/f");
  EXPECT_EQ(discovery.summary.unreadable, 0);

  // A folder high above moves away while the deep part is walked: the walk
  // cannot find its way back and counts what it gave up.
  int asked = 0;
  const auto moved = discover(
      std::nullopt, h,
      [&] {
        if (++asked == 60) fs::rename(h + "/Deep/d/d", h + "/Moved");
        return false;
      },
      [](const std::string&) {});
  EXPECT_GT(moved.summary.unreadable, 0);
  EXPECT_LT(moved.files.size(), 81u);
  for (const auto& file : moved.files) EXPECT_NE(file.path, h + "/Deep/f");
}

TEST(DuplicateDiscovery, CountsWhatTheTestUserCannotRead) {
  CORVANE_SKIP_UNLESS_TEST_USER();
  FixtureHome fixture;
  const std::string h = fixture.home;
  sizedFile(h + "/Movies/NoList/x.bin", 2 * kMiB);
  sizedFile(h + "/Movies/NoSearch/x.bin", 2 * kMiB);
  sizedFile(h + "/Private/x.bin", 2 * kMiB);
  ::chmod((h + "/Movies/NoList").c_str(), 0711);
  ::chmod((h + "/Movies/NoSearch").c_str(), 0744);
  ::chmod((h + "/Private").c_str(), 0700);
  const std::string expected = json(discoverIn(h));
  const int result = testing::runAsUnprivilegedUser([&] {
    const auto discovery = discoverIn(h);
    if (discovery.files.size() != 6) return 1;
    if (discovery.summary.unverifiedProject != 2) return 2;  // NoList, NoSearch
    if (discovery.summary.unreadable != 1) return 3;         // Private, a start
    if (json(discoverIn(h, std::nullopt, true)) != json(discovery)) return 4;
    return 0;
  });
  EXPECT_EQ(result, 0) << expected;
}

}  // namespace
}  // namespace corvane::safety::DuplicateFileSafety
