// The guards of the duplicate-file pipeline on real folders: path forms,
// the no-follow chain, the size window and project folders.
#include "safety/DuplicateFileGuards.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "safety/DuplicateFixtures.h"

namespace corvane::safety::DuplicateFileSafety {
namespace {

// Builds small trees in scratch folders and checks the guards from pure path form, through
// rebasing and component names, to opening files and looking for project markers. Most tests are
// tables run by one loop, and names that must pass stand beside near misses that must not. This
// helper turns a stamp result into an optional refusal, so that success (no value) and each kind
// of refusal fit one table column and one comparison.
std::optional<Refusal> refusalOf(const Checked<Stamp>& stamp) {
  return stamp ? std::nullopt : std::optional<Refusal>(stamp.refusal());
}

TEST(DuplicateGuards, SafeAbsolutePathsHaveOneFormOnly) {
  const struct {
    // A std::string, not a C string, so that the case with an embedded NUL keeps all 10 bytes: 8
    // of "/Users/a", the NUL and "b". Cut at the NUL it would be an acceptable path.
    std::string path;
    bool safe;
  } cases[] = {
      {"/", false},
      {"/Users/a/", false},
      {"/Users/a//b", false},
      {"/Users/a/./b", false},
      {"/Users/a/../b", false},
      {"Users/a", false},
      {"", false},
      {std::string("/Users/a\0b", 10), false},
      {"/Users/a/.b", true},
      {"/Users/a/..b", true},
      {"/a", true},
  };
  for (const auto& c : cases) EXPECT_EQ(isSafeAbsolutePath(c.path), c.safe) << c.path;
}

TEST(DuplicateGuards, PathsAreRebasedOntoTheResolvedRootAndKeptInsideIt) {
  ScratchDir scratch;
  const std::string real = scratch / "real-home";
  fs::create_directories(real + "/Movies");
  ASSERT_EQ(::symlink(real.c_str(), (scratch / "home").c_str()), 0);
  const std::string root = scratch / "home";

  // The given root is a link, so its prefix is exchanged for the real folder. A path already
  // spelled with the real folder must pass against the same root, as the next case shows.
  auto viaLink = resolveWithinRoot(root + "/Movies/a", root);
  ASSERT_TRUE(viaLink);
  EXPECT_EQ(viaLink->path, real + "/Movies/a");
  EXPECT_EQ(viaLink->root, real);
  auto direct = resolveWithinRoot(real + "/Movies/a", root);
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->path, real + "/Movies/a");

  // The root itself is refused in both spellings. root + "x/a" shares the root's characters but
  // not a "/" after them, so a bare prefix test would let it in. The ".." path is refused although
  // it would land inside the root.
  for (const std::string& path : {root, real, root + "x/a", scratch / "elsewhere/a", root + "/Movies/../a"}) {
    auto refused = resolveWithinRoot(path, root);
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.refusal(), Refusal::unsafe);
  }
  // A root that cannot be resolved, or one that ends in "/", refuses even paths spelled below it.
  EXPECT_FALSE(resolveWithinRoot(scratch / "missing/a", scratch / "missing"));
  EXPECT_FALSE(resolveWithinRoot(root + "/Movies/a", root + "/"));
}

TEST(DuplicateGuards, ComponentsRefuseTheRootLevelHiddenSkippedAndPackageNames) {
  ScratchDir scratch;
  const std::string r = scratch.path();
  // One rule per path: a file directly in the root, then package, skipped and hidden names. The
  // rules hold for the last component as well as for folders, and ".hidden" is refused here
  // although its form passes isSafeAbsolutePath.
  for (const std::string& path :
       {r + "/movie.mov", r + "/Projects/x.app/file.bin", r + "/Library/file.bin", r + "/.cache/file.bin",
        r + "/Movies/node_modules/file.bin", r + "/Movies/file.bundle", r + "/Movies/.hidden",
        r + "/Movies/Kit.framework/a"}) {
    auto refused = checkedComponents(path, r);
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.refusal(), Refusal::unsafe) << path;
  }
  // Exact and case-sensitive: other spellings pass.
  auto components = checkedComponents(r + "/Movies/library/Tool.APP/x.apps", r);
  ASSERT_TRUE(components);
  // The names come back relative to the root, in order, with the file's own name last.
  EXPECT_EQ(*components, (std::vector<std::string>{"Movies", "library", "Tool.APP", "x.apps"}));
}

TEST(DuplicateGuards, StampsOnlyRegularFilesInsideTheSizeWindowReachedWithoutLinks) {
  ScratchDir scratch;
  const std::string r = scratch.path();
  // Both ends of the window are inclusive: kMiB and 5 GiB pass, one byte less or more is refused.
  sizedFile(r + "/Movies/smallest", kMiB);
  sizedFile(r + "/Movies/largest", 5'368'709'120);
  sizedFile(r + "/Movies/too-small", kMiB - 1);
  sizedFile(r + "/Movies/too-large", 5'368'709'121);
  sizedFile(r + "/Movies/empty", 0);
  fs::create_directories(r + "/Movies/folder");
  // Nothing writes to this pipe, so a blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo((r + "/Movies/pipe").c_str(), 0644), 0);
  ASSERT_EQ(::symlink((r + "/Movies/smallest").c_str(), (r + "/Movies/link").c_str()), 0);
  ASSERT_EQ(::symlink((r + "/Movies").c_str(), (r + "/Linked").c_str()), 0);
  fs::create_directories(r + "/Outside");
  // The target lies below the same root and holds a file of accepted size, so the link on the way
  // is the only reason left to refuse.
  ASSERT_EQ(::symlink((r + "/Outside").c_str(), (r + "/Movies/out").c_str()), 0);
  sizedFile(r + "/Outside/f", kMiB);

  // The kind of refusal depends on where the check fails. A last component that cannot be opened
  // is unreadable, while a folder on the way that cannot be entered, or an opened entry of the
  // wrong type or size, is unsafe. Hence a missing file and a missing folder differ.
  const struct {
    const char* relative;
    std::optional<Refusal> refusal;
  } cases[] = {
      {"/Movies/smallest", std::nullopt},
      {"/Movies/largest", std::nullopt},
      {"/Movies/too-small", Refusal::unsafe},
      {"/Movies/too-large", Refusal::unsafe},
      {"/Movies/empty", Refusal::unsafe},
      {"/Movies/folder", Refusal::unsafe},
      {"/Movies/pipe", Refusal::unsafe},  // opens at once, then is no regular file
      {"/Movies/link", Refusal::unreadable},  // a link in the file's own place
      {"/Linked/smallest", Refusal::unsafe},  // a link on the way
      {"/Movies/out/f", Refusal::unsafe},
      {"/Movies/missing", Refusal::unreadable},
      {"/Missing/file", Refusal::unsafe},
  };
  for (const auto& c : cases) EXPECT_EQ(refusalOf(makeStamp(r + c.relative, r)), c.refusal) << c.relative;

  const auto stamp = makeStamp(r + "/Movies/smallest", r);
  ASSERT_TRUE(stamp);
  EXPECT_EQ(*stamp, testing::statStamp(r + "/Movies/smallest"));
}

TEST(DuplicateGuards, ProjectStatusLooksForMarkersUpToTheRootOrAStandardFolder) {
  ScratchDir scratch;
  const std::string r = scratch.path();
  fs::create_directories(r + "/Code/app/.git");
  fs::create_directories(r + "/Code/app/src");
  testing::writeFile(r + "/Swift/pkg/Package.swift");
  fs::create_directories(r + "/Swift/pkg/src");
  fs::create_directories(r + "/Mac/Tool/Tool.xcodeproj");
  // A plain file here, while the .xcodeproj above is a folder: the marker's name decides, not its
  // type.
  testing::writeFile(r + "/Mac/Work/App.xcworkspace");
  fs::create_directories(r + "/Idea/.idea");
  fs::create_directories(r + "/Hg/sub");
  ASSERT_EQ(::symlink("missing", (r + "/Hg/.hg").c_str()), 0);  // a dangling link counts
  fs::create_directories(r + "/Documents/.git");
  fs::create_directories(r + "/Documents/notes");
  fs::create_directories(r + "/Documents/repo/.svn");
  fs::create_directories(r + "/Documents/repo/sub");
  // A marker in the root itself must not count, or every clear case below would turn into a
  // project.
  fs::create_directories(r + "/.git");
  fs::create_directories(r + "/Plain/a/b");
  ASSERT_EQ(::symlink((r + "/Plain").c_str(), (r + "/Linked").c_str()), 0);

  // The files "f" are never created, because only the folders above them matter. The search goes
  // upward: "/Code/f" is clear although its sibling "app" is a project. "/Linked/a/f" is unknown
  // although the same folder is clear when reached as "/Plain/a".
  const struct {
    const char* relative;
    ProjectStatus status;
  } cases[] = {
      {"/Code/app/src/f", ProjectStatus::project},   {"/Code/app/f", ProjectStatus::project},
      {"/Code/f", ProjectStatus::clear},             {"/Swift/pkg/src/f", ProjectStatus::project},
      {"/Mac/Tool/f", ProjectStatus::project},       {"/Mac/Work/f", ProjectStatus::project},
      {"/Idea/f", ProjectStatus::project},           {"/Hg/sub/f", ProjectStatus::project},
      {"/Documents/notes/f", ProjectStatus::clear},  {"/Documents/f", ProjectStatus::clear},
      {"/Documents/repo/sub/f", ProjectStatus::project}, {"/Plain/a/b/f", ProjectStatus::clear},
      {"/f", ProjectStatus::clear},                  {"/Linked/a/f", ProjectStatus::unknown},
      {"/Plain/missing/f", ProjectStatus::unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(projectStatus(r + c.relative, r), c.status) << c.relative;
  // Outside the root the answer is unknown, not clear.
  EXPECT_EQ(projectStatus(scratch / "../elsewhere/f", r), ProjectStatus::unknown);
}

TEST(DuplicateGuards, FoldersThatCannotBeExaminedMakeTheStatusUnknown) {
  CORVANE_SKIP_UNLESS_TEST_USER();
  ScratchDir scratch;
  const std::string r = scratch.path();
  fs::create_directories(r + "/NoSearch/a");
  fs::create_directories(r + "/NoList/a");
  fs::create_directories(r + "/Open/a");
  // Large enough for the size window, so that only the missing permission can refuse its stamp.
  sizedFile(r + "/Open/a/locked", kMiB);
  ::chmod((r + "/Open/a/locked").c_str(), 0);
  ::chmod((r + "/NoSearch").c_str(), 0744);  // markers cannot be looked up
  ::chmod((r + "/NoList").c_str(), 0711);    // entries cannot be listed
  // Permission bits do not hold back root, so the checks run as another user. Each returns its own
  // number, which the final expectation prints: 3, for example, points to "NoList/a".
  const int result = testing::runAsUnprivilegedUser([&] {
    if (projectStatus(r + "/NoSearch/f", r) != ProjectStatus::unknown) return 1;
    if (projectStatus(r + "/NoList/f", r) != ProjectStatus::unknown) return 2;
    // The folder "a" can be entered, but the walk upward then meets "NoList", whose entries cannot
    // be listed. One such folder on the way is enough for unknown.
    if (projectStatus(r + "/NoList/a/f", r) != ProjectStatus::unknown) return 3;
    // An unreadable file does not matter to the status, since its folder can still be searched and
    // listed.
    if (projectStatus(r + "/Open/a/f", r) != ProjectStatus::clear) return 4;
    const auto locked = makeStamp(r + "/Open/a/locked", r);
    // The success test comes first, so that refusal() is asked only of a refused result.
    if (locked || locked.refusal() != Refusal::unreadable) return 5;
    return 0;
  });
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace corvane::safety::DuplicateFileSafety
