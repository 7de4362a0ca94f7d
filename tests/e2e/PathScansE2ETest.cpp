// Developer-cache, scan, listing and project-root commands through the real
// helper, on a temporary home folder.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "support/DeletionFixtures.h"
#include "support/HelperSandbox.h"
#include "support/SequentialSize.h"
#include "support/TestUser.h"

namespace corvane::testing {
namespace {

using nlohmann::json;

// Each test gets its own fixture object and so its own sandbox. The helper is already running when
// a test body begins, so the files a test writes must be in place before the request that reads
// them, not before the start.
class PathScansE2E : public ::testing::Test {
 protected:
  void SetUp() override { sandbox.start(); }

  std::string support() const { return sandbox.home() + "/Library/Application Support"; }
  // Fills every known editor cache folder with a file and a sub-folder.
  void fillEditorCaches() {
    for (const char* editor : {"Code/CachedData", "Claude/Cache", "Claude/GPUCache", "Cursor/Cache", "Cursor/GPUCache"}) {
      const std::string folder = support() + "/" + editor;
      // One file sits directly in the cache folder and one a level deeper, so clearing a folder
      // has to remove whole sub-folders and not just plain files.
      writeFile(folder + "/blob", std::string(20000, 'b'));
      writeFile(folder + "/nested/item", "i");
    }
  }

  HelperSandbox sandbox;
};

TEST_F(PathScansE2E, MeasuresDevToolCachesInRequestOrderAndChecksThePaths) {
  const std::string folder = sandbox.root() + "/tool-cache";
  writeFile(folder + "/a", std::string(30000, 'a'));
  ASSERT_EQ(::symlink(folder.c_str(), (sandbox.root() + "/link").c_str()), 0);

  std::vector<std::string> paths;
  for (int i = 0; i < 126; ++i) paths.push_back(sandbox.root() + "/missing-" + std::to_string(i));
  // The two real paths go in front of the 126 missing ones, which makes 128 in all. The folder is
  // then row 0, the link row 1 and the last missing path row 127.
  paths.insert(paths.begin(), {folder, sandbox.root() + "/link"});
  const auto reply = sandbox.ask({{"command", "measureDevToolCaches"}, {"paths", paths}});
  const auto& measurements = reply["success"]["devToolMeasurements"];
  // The rows below are read by index from a const array, where an index past the end is undefined,
  // so a wrong count must stop the test.
  ASSERT_EQ(measurements.size(), 128u) << reply;
  EXPECT_EQ(measurements[0], json({{"path", folder}, {"state", "measured"}, {"size", allocatedBytes(folder + "/a")}}));
  // The link leads to the folder measured in row 0, yet it is reported as unavailable with size 0.
  // That state differs from "missing", which is for paths that do not exist.
  EXPECT_EQ(measurements[1], json({{"path", sandbox.root() + "/link"}, {"state", "unavailable"}, {"size", 0}}));
  EXPECT_EQ(measurements[127], json({{"path", paths[127]}, {"state", "missing"}, {"size", 0}}));
  EXPECT_EQ(reply["success"].size(), 1u);

  // This makes 129 paths, one more than the request accepted above.
  paths.push_back(folder);
  // Besides the long list, an empty list, plain text in place of a list, an empty path and a
  // relative path are refused. In the last two the valid "/a" does not save the request, as one
  // bad entry rejects it all.
  for (const json& bad : {json(paths), json::array(), json("/a"), json({"/a", ""}), json({"/a", "b"})})
    EXPECT_EQ(sandbox.send(json({{"command", "measureDevToolCaches"}, {"paths", bad}}).dump()).out,
              R"({"error":"Invalid measurement paths"})");
}

TEST_F(PathScansE2E, ClearsEditorCachesPermanentlyAndKeepsTheFolders) {
  fillEditorCaches();
  const std::string claude = support() + "/Claude/Cache";
  const std::string cursor = support() + "/Cursor/GPUCache";
  // The sizes are taken before the request because the files are gone afterwards. Both the
  // 20000-byte blob and the one-byte nested item count with their allocated bytes.
  const auto expectedFreed = allocatedBytes(claude + "/blob") + allocatedBytes(claude + "/nested/item") +
                             allocatedBytes(cursor + "/blob") + allocatedBytes(cursor + "/nested/item");

  const auto reply = sandbox.ask({{"command", "deleteDeveloperCaches"}, {"paths", {claude, cursor}}});
  ASSERT_TRUE(reply.contains("success")) << reply;
  EXPECT_EQ(reply["success"]["ok"], true) << reply;
  EXPECT_EQ(reply["success"]["deletedPaths"], json({claude, cursor}));
  EXPECT_EQ(reply["success"]["errors"], json::array());
  EXPECT_EQ(reply["success"]["freedSpace"], expectedFreed);
  for (const auto& folder : {claude, cursor}) {
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(listNames(folder).empty()) << folder;
  }
  // A blob in the trash would mean that the files were moved and not removed, and then no space
  // would have been freed.
  EXPECT_FALSE(fs::exists(sandbox.home() + "/.local/share/Trash/files/blob"));
  // This folder was filled too but not named in the request, so it must keep its content even
  // though it belongs to the same editor as a cleared one.
  EXPECT_FALSE(listNames(support() + "/Claude/GPUCache").empty());
}

TEST_F(PathScansE2E, RefusesTheWholeRequestForOneBadPathOrARunningEditor) {
  fillEditorCaches();
  const std::string claude = support() + "/Claude/Cache";
  const std::string cursor = support() + "/Cursor/Cache";
  const std::string refusal = R"({"error":"Developer cache cleanup refused: invalid path or application is running"})";

  // In turn: no path, 33 copies of an acceptable path, a trailing slash, a folder below a cache, a
  // path that reaches a cache through "..", and a folder outside the caches. The last four put the
  // valid Claude folder first, so a helper that deleted while still checking would already have
  // emptied it.
  const json refused[] = {
      json::array(),
      json(std::vector<std::string>(33, claude)),
      json({claude, cursor + "/"}),
      json({claude, cursor + "/nested"}),
      json({claude, sandbox.home() + "/Library/Application Support/Cursor/../Cursor/Cache"}),
      json({claude, "/etc"}),
  };
  for (const auto& paths : refused)
    EXPECT_EQ(sandbox.send(json({{"command", "deleteDeveloperCaches"}, {"paths", paths}}).dump()).out, refusal) << paths;

  // An editor whose bundle is named in other letter case is running.
  FakeApp editor(makeBundle(sandbox.root() + "/Apps/CURSOR.app", "com.example.editor"));
  EXPECT_EQ(sandbox.send(json({{"command", "deleteDeveloperCaches"}, {"paths", {claude, cursor}}}).dump()).out,
            refusal);
  // Checked after all the refused requests, this shows that none of them removed anything, not
  // even from the valid folder named before the bad one.
  for (const auto& folder : {claude, cursor}) EXPECT_EQ(listNames(folder), (std::vector<std::string>{"blob", "nested"}));

  // Its folders alone are refused; another editor's are not.
  EXPECT_EQ(sandbox.ask({{"command", "deleteDeveloperCaches"}, {"paths", {claude}}})["success"]["ok"], true);
}

TEST_F(PathScansE2E, ListsInTheOrderOfComposedNamesAndMeasuresTheListedBytes) {
  // "e" + combining acute composes to U+00E9, which sorts after "\u00E0b";
  // by bytes it would come first. The listed (decomposed) name is measured.
  const std::string work = sandbox.home() + "/Names";
  const std::string decomposed = work + "/e\u0301";
  writeFile(work + "/Z", "z");
  writeFile(work + "/f", std::string(9000, 'f'));
  writeFile(decomposed, std::string(20000, 'e'));
  writeFile(work + "/\u00E0b/inner", std::string(30000, 'a'));

  // The composed names begin with U+005A, U+0066, U+00E0 and U+00E9, which gives the order Z, f,
  // the folder and then the accented file. "Z" before "f" shows that letter case is not folded.
  // The last row returns the path in its decomposed spelling, as it is on disk.
  EXPECT_EQ(sandbox.ask({{"command", "listDirectory"}, {"path", work}}),
            json({{"success",
                   {{"items",
                     {{{"path", work + "/Z"}, {"size", allocatedBytes(work + "/Z")}, {"isDirectory", false}},
                      {{"path", work + "/f"}, {"size", allocatedBytes(work + "/f")}, {"isDirectory", false}},
                      {{"path", work + "/\u00E0b"}, {"size", allocatedBytes(work + "/\u00E0b/inner")}, {"isDirectory", true}},
                      {{"path", decomposed}, {"size", allocatedBytes(decomposed)}, {"isDirectory", false}}}}}}}));
}

TEST_F(PathScansE2E, ScansAndListsPathsWithTheirSizes) {
  const std::string work = sandbox.home() + "/Work";
  writeFile(work + "/big.bin", std::string(300000, 'x'));
  writeFile(work + "/folder/inner", std::string(50000, 'y'));
  writeFile(work + "/.DS_Store", "d");
  writeFile(work + "/.hidden/huge", std::string(400000, 'h'));

  // The limit counts requested paths and not found items. The missing path uses up the second
  // place and yields no row, so the folder in third place is never reported.
  auto reply = sandbox.ask({{"command", "scanPaths"}, {"paths", {work + "/big.bin", work + "/missing", work + "/folder"}},
                    {"maxItems", 2}});
  EXPECT_EQ(reply, json({{"success",
                          {{"items", {{{"path", work + "/big.bin"}, {"size", allocatedBytes(work + "/big.bin")},
                                       {"isDirectory", false}, {"measurementComplete", true}}}}}}}));
  // With reportMeasurements set, a missing path keeps its row, and its measurement counts as
  // complete. The number 1 is accepted as true here.
  reply = sandbox.ask({{"command", "scanPaths"}, {"paths", {work + "/missing"}}, {"reportMeasurements", 1}});
  EXPECT_EQ(reply["success"]["items"][0]["measurementComplete"], true) << reply;

  reply = sandbox.ask({{"command", "listDirectory"}, {"path", work}});
  // The .DS_Store file is left out, while the hidden folder is listed like any other. A folder's
  // size is that of the files below it.
  EXPECT_EQ(reply["success"]["items"],
            json({{{"path", work + "/.hidden"}, {"size", allocatedBytes(work + "/.hidden/huge")}, {"isDirectory", true}},
                  {{"path", work + "/big.bin"}, {"size", allocatedBytes(work + "/big.bin")}, {"isDirectory", false}},
                  {{"path", work + "/folder"}, {"size", allocatedBytes(work + "/folder/inner")}, {"isDirectory", true}}}));
  reply = sandbox.ask({{"command", "listDirectory"}, {"path", work}, {"measureSizes", false}});
  // Row 1 was big.bin in the measured listing. With measuring off, size is 0 even for a plain
  // file, so 0 does not mean empty here.
  EXPECT_EQ(reply["success"]["items"][1]["size"], 0);
  EXPECT_EQ(sandbox.send(json({{"command", "listDirectory"}, {"path", ""}}).dump()).out,
            R"({"error":"listDirectory: cannot read "})");
  // A plain file fails in the same way as the empty path above: the request itself is valid, but
  // the path cannot be read as a folder.
  EXPECT_EQ(sandbox.ask({{"command", "listDirectory"}, {"path", work + "/big.bin"}}),
            json({{"error", "listDirectory: cannot read " + work + "/big.bin"}}));

  // Of the entries in the folder only "folder" remains, as big.bin is a file and .hidden is not
  // reported. The number among the excluded names does not fail the request.
  EXPECT_EQ(sandbox.ask({{"command", "listSubdirectories"}, {"path", work}, {"excludeNames", {"nothing", 4}}}),
            json({{"success", {{"subdirectoryNames", {"folder"}}}}}));
  // Unlike listDirectory, a folder that does not exist gives an empty success and not an error.
  EXPECT_EQ(sandbox.ask({{"command", "listSubdirectories"}, {"path", work + "/missing"}}),
            json({{"success", {{"subdirectoryNames", json::array()}}}}));

  // The 400000-byte file below .hidden is the largest, but it is absent because hidden folders are
  // not searched. logicalSize is the length of the file, whereas size is what it takes up on disk.
  // The root that does not exist leaves scanComplete true.
  reply = sandbox.ask({{"command", "findLargeFiles"}, {"paths", {work, sandbox.root() + "/nowhere"}}, {"minSize", 40000}});
  EXPECT_EQ(reply, json({{"success",
                          {{"items",
                            {{{"path", work + "/big.bin"}, {"size", allocatedBytes(work + "/big.bin")},
                              {"isDirectory", false}, {"logicalSize", 300000}},
                             {{"path", work + "/folder/inner"}, {"size", allocatedBytes(work + "/folder/inner")},
                              {"isDirectory", false}, {"logicalSize", 50000}}}},
                           {"scanComplete", true}}}}));
  EXPECT_TRUE(sandbox.helper().waitForLine("[CorvaneHelper] findLargeFiles done " + work + ": 2 items (total 2)"));
  // A file given as the place to search yields nothing and marks the scan incomplete, unlike the
  // missing root above.
  reply = sandbox.ask({{"command", "findLargeFiles"}, {"paths", {work + "/big.bin"}}});
  EXPECT_EQ(reply, json({{"success", {{"items", json::array()}, {"scanComplete", false}}}}));

  // Linux gives no per-user cache folder of that kind.
  EXPECT_EQ(sandbox.send(R"({"command":"scanDarwinUserCaches","extra":1})").out, R"({"success":{"items":[]}})");
}

TEST_F(PathScansE2E, FindsProjectRootsBelowTheHomeFolder) {
  const std::string home = sandbox.home();
  // The home folder looks like a repository itself, yet top.txt gets no root below, so home does
  // not count as one.
  writeFile(home + "/.git/HEAD", "ref");
  writeFile(home + "/repo/.git/HEAD", "ref");
  // This manifest is nearer to a.txt than the .git folder one level up, but the expected root is
  // still the repository.
  writeFile(home + "/repo/sub/Package.swift", "p");
  writeFile(home + "/repo/sub/a.txt", "a");
  // There is no .git between this folder and home, so the Xcode project decides the root of b.txt.
  writeFile(home + "/loose/App.xcodeproj/project.pbxproj", "x");
  writeFile(home + "/loose/deeper/b.txt", "b");
  writeFile(home + "/stop/.git/HEAD", "ref");
  writeFile(home + "/stop/c.txt", "c");

  const auto reply = sandbox.ask({{"command", "findGitRoots"},
                          {"paths", {home + "/repo/sub/a.txt", home + "/loose/deeper/b.txt", home + "/stop/c.txt",
                                     home + "/top.txt", "/etc/hosts", home + "/repo/sub/a.txt", 9}},
                          {"stopAt", {home + "/stop"}}});
  // Seven entries are sent. The number 9 is dropped and the repeated a.txt shares one key, which
  // leaves five records. Keying by path also keeps the checks independent of the reply's order.
  std::map<std::string, json> records;
  for (const auto& record : reply["success"]["gitRoots"]) records[record["path"]] = record;
  EXPECT_EQ(records.size(), 5u) << reply;
  EXPECT_EQ(records[home + "/repo/sub/a.txt"], json({{"path", home + "/repo/sub/a.txt"}, {"gitRoot", home + "/repo"}}));
  EXPECT_EQ(records[home + "/loose/deeper/b.txt"]["gitRoot"], home + "/loose");
  // A path without a root still gets a record, only without the gitRoot key. c.txt has a .git
  // beside it, but its folder is named in stopAt; top.txt lies directly in home, and /etc/hosts
  // lies outside it.
  for (const auto& bare : {home + "/stop/c.txt", home + "/top.txt", std::string("/etc/hosts")})
    EXPECT_EQ(records[bare], json({{"path", bare}})) << bare;

  // A list that holds no text, such as [1], is treated like an empty one.
  for (const json& paths : {json::array(), json("/a"), json({1})})
    EXPECT_EQ(sandbox.send(json({{"command", "findGitRoots"}, {"paths", paths}}).dump()).out,
              R"({"error":"findGitRoots requires non-empty paths array"})");
}

TEST_F(PathScansE2E, EachRowNamesItsMissingParameter) {
  // A value of the wrong type counts as absent: the number in a path list, the null path and the
  // numeric path get the same error as if nothing had been sent.
  const std::pair<json, std::string> cases[] = {
      {{{"command", "scanPaths"}, {"paths", json::array()}}, "scanPaths requires non-empty paths array"},
      {{{"command", "findLargeFiles"}, {"paths", {3}}}, "findLargeFiles requires non-empty paths array"},
      {{{"command", "listDirectory"}, {"path", nullptr}}, "listDirectory requires path"},
      {{{"command", "listSubdirectories"}, {"path", 5}}, "listSubdirectories requires path"},
  };
  for (const auto& [request, error] : cases) EXPECT_EQ(sandbox.ask(request), json({{"error", error}})) << request;
}

// Three levels of six folders below `folder` (over two hundred, so a walk
// shares its work), each with a file of its own size, a hard link to one
// shared file, a link to it and a link to a folder outside.
void buildWideTree(const std::string& folder, const std::string& shared, const std::string& outside, int levels,
                   int seed = 0) {
  // The seed numbers the folders without repeats: the top is 0, its children are 1 to 6, and the
  // children of 1 are 7 to 12. Each file thus has its own length, from 1000 bytes up to 181600 for
  // seed 258 with three levels, so a folder skipped or counted twice changes the sum.
  writeFile(folder + "/file", std::string(1000 + seed * 700, 'f'));
  // A failed ASSERT returns only from the current call, which is why this function returns void.
  // The callers go on, and the test is still marked as failed.
  ASSERT_EQ(::link(shared.c_str(), (folder + "/hard").c_str()), 0);
  ASSERT_EQ(::symlink(shared.c_str(), (folder + "/to-shared").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (folder + "/to-outside").c_str()), 0);
  // The last level still gets its file and links before stopping, so three levels make 1 + 6 + 36
  // + 216 = 259 folders.
  if (levels == 0) return;
  for (int i = 0; i < 6; ++i)
    buildWideTree(folder + "/d" + std::to_string(i), shared, outside, levels - 1, seed * 6 + i + 1);
}

// Run as the unprivileged user, the helper's walks find exactly what the
// plain walk by path finds as that user, however the work was split: hard
// links count once per link, links are never followed, folders that cannot
// be listed or whose entries cannot be examined leave the measure
// incomplete, and scans list folders down to depth 95 only.
TEST(PathScansAsUserE2E, SizesAreThoseOfThePlainWalkAsTheSameUser) {
  if (auto why = HelperSandbox::testUserUnavailableReason()) GTEST_SKIP() << *why;
  HelperSandbox::Options options;
  options.asTestUser = true;
  options.parentFolder = CORVANE_TEST_SCRATCH_DIR;
  HelperSandbox sandbox(options);
  // Made after the start, which gives the sandbox to the test user: this
  // tree stays root's, so the modes below hold for the user.
  sandbox.start();
  const std::string root = sandbox.home() + "/Measured";
  const std::string wide = root + "/wide";
  writeFile(root + "/shared", std::string(50000, 's'));
  writeFile(root + "/outside/big", std::string(1 << 20, 'o'));
  buildWideTree(wide, root + "/shared", root + "/outside", 3);
  ASSERT_EQ(::symlink((root + "/outside").c_str(), (root + "/to-outside").c_str()), 0);
  // No access; listing only (entries cannot be examined); search only; and
  // listing only of a folder holding nothing but links, and of an empty one.
  writeFile(root + "/locked/secret", std::string(9000, 'l'));
  writeFile(wide + "/d0/listed-only/file", std::string(9000, 'r'));
  fs::create_directories(wide + "/d0/listed-only/folder");
  ASSERT_EQ(::symlink("file", (wide + "/d0/listed-only/link").c_str()), 0);
  writeFile(wide + "/d1/d2/searched-only/file", std::string(9000, 'x'));
  // Links are not followed, but each one must still be examined to learn that it is a link.
  // Without search permission on the folder even that fails.
  fs::create_directories(wide + "/d2/links-only");
  ASSERT_EQ(::symlink("..", (wide + "/d2/links-only/up").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (wide + "/d2/links-only/dangling").c_str()), 0);
  fs::create_directories(wide + "/d4/empty-listed-only");
  fs::create_directories(root + "/deep");
  // The chain is 100 folders deep and so passes the depth of 95 at which scans stop listing.
  ASSERT_GT(makeDeepTree(root + "/deep", 100), 0);
  ::chmod((root + "/locked").c_str(), 0700);
  ::chmod((wide + "/d0/listed-only").c_str(), 0744);
  ::chmod((wide + "/d1/d2/searched-only").c_str(), 0711);
  ::chmod((wide + "/d2/links-only").c_str(), 0744);
  ::chmod((wide + "/d4/empty-listed-only").c_str(), 0744);

  // The checks below pick rows by their position here, so a new path belongs at the end. The wide
  // tree is requested twice on purpose, and each request must get its own full row.
  const std::vector<std::string> paths = {root,
                                          wide,
                                          wide,
                                          wide + "/d3",
                                          root + "/deep",
                                          root + "/locked",
                                          wide + "/d0/listed-only",
                                          wide + "/d2/links-only",
                                          wide + "/d4/empty-listed-only",
                                          wide + "/d1/d2/searched-only",
                                          wide + "/hard",
                                          root + "/to-outside",
                                          root + "/missing",
                                          wide + "/file/below-a-file"};
  const json scan = sandbox.ask({{"command", "scanPaths"}, {"paths", paths}, {"reportMeasurements", true}});
  const json& items = scan["success"]["items"];
  ASSERT_EQ(items.size(), paths.size()) << scan;
  // What the user may not read shows, so the comparison below is not
  // between two walks that both saw everything.
  EXPECT_EQ(items[5], json({{"path", root + "/locked"}, {"size", 0}, {"isDirectory", true},
                            {"measurementComplete", false}}));
  // The wide tree holds the restricted folders under d0, d1 and d2, so it is incomplete as a
  // whole, while d3 has none and is measured in full.
  EXPECT_EQ(items[1]["measurementComplete"], false);
  EXPECT_EQ(items[3]["measurementComplete"], true);
  EXPECT_EQ(items[4]["measurementComplete"], false);  // deeper than scans list
  EXPECT_EQ(items[7]["measurementComplete"], false);
  // Mode 0744 lets the user list this folder but not examine its entries. It has no entries, so
  // nothing is left unmeasured, unlike in the links-only folder in the row before.
  EXPECT_EQ(items[8]["measurementComplete"], true);

  const json listing = sandbox.ask({{"command", "listDirectory"}, {"path", root}});
  // The six are shared, outside, wide, to-outside, locked and deep. The locked folder appears
  // because listing its parent is enough to see it.
  ASSERT_EQ(listing["success"]["items"].size(), 6u) << listing;

  // The expected values must be worked out as the test user, since root could read the locked
  // folders and would get larger sizes. The result is 0 for a full match, the row number plus one
  // for a scan row (at most 14), or 100 for a listing row, so the codes cannot collide.
  const int mismatch = runAsTestUser([&] {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      // The limit has to equal the depth at which the helper's scans stop, or the row for the deep
      // chain would differ.
      const auto expected = sequentialMeasure(paths[i], 95);
      const json wanted = {{"path", paths[i]}, {"size", expected.bytes}, {"isDirectory", expected.isFolder},
                           {"measurementComplete", expected.complete}};
      if (items[i] != wanted) return static_cast<int>(i) + 1;
    }
    // Folder sizes of a listing have no depth limit.
    for (const json& item : listing["success"]["items"]) {
      const std::string path = item["path"];
      // For the deep folder this walk covers all 100 levels, whereas its scan row above stops at
      // 95. Entries that are not folders count with their own allocated bytes.
      const std::int64_t expected = item["isDirectory"] ? sequentialSizeBelow(path).bytes : allocatedBytes(path);
      if (item["size"] != expected) return 100;
    }
    return 0;
  });
  EXPECT_EQ(mismatch, 0) << "scan " << scan << "\nlisting " << listing;
}

}  // namespace
}  // namespace corvane::testing
