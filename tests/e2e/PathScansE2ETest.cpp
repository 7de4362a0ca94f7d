// Developer-cache, scan, listing and project-root commands through the real
// helper, on a temporary home folder.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "support/DeletionFixtures.h"
#include "support/HelperSandbox.h"

namespace corvane::testing {
namespace {

using nlohmann::json;

class PathScansE2E : public ::testing::Test {
 protected:
  void SetUp() override { sandbox.start(); }

  std::string support() const { return sandbox.home() + "/Library/Application Support"; }
  // Fills every known editor cache folder with a file and a sub-folder.
  void fillEditorCaches() {
    for (const char* editor : {"Code/CachedData", "Claude/Cache", "Claude/GPUCache", "Cursor/Cache", "Cursor/GPUCache"}) {
      const std::string folder = support() + "/" + editor;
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
  paths.insert(paths.begin(), {folder, sandbox.root() + "/link"});
  const auto reply = sandbox.ask({{"command", "measureDevToolCaches"}, {"paths", paths}});
  const auto& measurements = reply["success"]["devToolMeasurements"];
  ASSERT_EQ(measurements.size(), 128u) << reply;
  EXPECT_EQ(measurements[0], json({{"path", folder}, {"state", "measured"}, {"size", allocatedBytes(folder + "/a")}}));
  EXPECT_EQ(measurements[1], json({{"path", sandbox.root() + "/link"}, {"state", "unavailable"}, {"size", 0}}));
  EXPECT_EQ(measurements[127], json({{"path", paths[127]}, {"state", "missing"}, {"size", 0}}));
  EXPECT_EQ(reply["success"].size(), 1u);

  paths.push_back(folder);
  for (const json& bad : {json(paths), json::array(), json("/a"), json({"/a", ""}), json({"/a", "b"})})
    EXPECT_EQ(sandbox.send(json({{"command", "measureDevToolCaches"}, {"paths", bad}}).dump()).out,
              R"({"error":"Invalid measurement paths"})");
}

TEST_F(PathScansE2E, ClearsEditorCachesPermanentlyAndKeepsTheFolders) {
  fillEditorCaches();
  const std::string claude = support() + "/Claude/Cache";
  const std::string cursor = support() + "/Cursor/GPUCache";
  const auto expectedFreed = allocatedBytes(claude + "/blob") + allocatedBytes(claude + "/nested/item") +
                             allocatedBytes(cursor + "/blob") + allocatedBytes(cursor + "/nested/item");

  const auto reply = sandbox.ask({{"command", "deleteDeveloperCaches"}, {"paths", {claude, cursor}}});
  EXPECT_EQ(reply["success"]["ok"], true) << reply;
  EXPECT_EQ(reply["success"]["deletedPaths"], json({claude, cursor}));
  EXPECT_EQ(reply["success"]["errors"], json::array());
  EXPECT_EQ(reply["success"]["freedSpace"], expectedFreed);
  for (const auto& folder : {claude, cursor}) {
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(listNames(folder).empty()) << folder;
  }
  EXPECT_FALSE(fs::exists(sandbox.home() + "/.local/share/Trash/files/blob"));
  EXPECT_FALSE(listNames(support() + "/Claude/GPUCache").empty());
}

TEST_F(PathScansE2E, RefusesTheWholeRequestForOneBadPathOrARunningEditor) {
  fillEditorCaches();
  const std::string claude = support() + "/Claude/Cache";
  const std::string cursor = support() + "/Cursor/Cache";
  const std::string refusal = R"({"error":"Developer cache cleanup refused: invalid path or application is running"})";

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

  auto reply = sandbox.ask({{"command", "scanPaths"}, {"paths", {work + "/big.bin", work + "/missing", work + "/folder"}},
                    {"maxItems", 2}});
  EXPECT_EQ(reply, json({{"success",
                          {{"items", {{{"path", work + "/big.bin"}, {"size", allocatedBytes(work + "/big.bin")},
                                       {"isDirectory", false}, {"measurementComplete", true}}}}}}}));
  reply = sandbox.ask({{"command", "scanPaths"}, {"paths", {work + "/missing"}}, {"reportMeasurements", 1}});
  EXPECT_EQ(reply["success"]["items"][0]["measurementComplete"], true) << reply;

  reply = sandbox.ask({{"command", "listDirectory"}, {"path", work}});
  EXPECT_EQ(reply["success"]["items"],
            json({{{"path", work + "/.hidden"}, {"size", allocatedBytes(work + "/.hidden/huge")}, {"isDirectory", true}},
                  {{"path", work + "/big.bin"}, {"size", allocatedBytes(work + "/big.bin")}, {"isDirectory", false}},
                  {{"path", work + "/folder"}, {"size", allocatedBytes(work + "/folder/inner")}, {"isDirectory", true}}}));
  reply = sandbox.ask({{"command", "listDirectory"}, {"path", work}, {"measureSizes", false}});
  EXPECT_EQ(reply["success"]["items"][1]["size"], 0);
  EXPECT_EQ(sandbox.send(json({{"command", "listDirectory"}, {"path", ""}}).dump()).out,
            R"({"error":"listDirectory: cannot read "})");
  EXPECT_EQ(sandbox.ask({{"command", "listDirectory"}, {"path", work + "/big.bin"}}),
            json({{"error", "listDirectory: cannot read " + work + "/big.bin"}}));

  EXPECT_EQ(sandbox.ask({{"command", "listSubdirectories"}, {"path", work}, {"excludeNames", {"nothing", 4}}}),
            json({{"success", {{"subdirectoryNames", {"folder"}}}}}));
  EXPECT_EQ(sandbox.ask({{"command", "listSubdirectories"}, {"path", work + "/missing"}}),
            json({{"success", {{"subdirectoryNames", json::array()}}}}));

  reply = sandbox.ask({{"command", "findLargeFiles"}, {"paths", {work, sandbox.root() + "/nowhere"}}, {"minSize", 40000}});
  EXPECT_EQ(reply, json({{"success",
                          {{"items",
                            {{{"path", work + "/big.bin"}, {"size", allocatedBytes(work + "/big.bin")},
                              {"isDirectory", false}, {"logicalSize", 300000}},
                             {{"path", work + "/folder/inner"}, {"size", allocatedBytes(work + "/folder/inner")},
                              {"isDirectory", false}, {"logicalSize", 50000}}}},
                           {"scanComplete", true}}}}));
  EXPECT_TRUE(sandbox.helper().waitForLine("[CorvaneHelper] findLargeFiles done " + work + ": 2 items (total 2)"));
  reply = sandbox.ask({{"command", "findLargeFiles"}, {"paths", {work + "/big.bin"}}});
  EXPECT_EQ(reply, json({{"success", {{"items", json::array()}, {"scanComplete", false}}}}));

  // Linux gives no per-user cache folder of that kind.
  EXPECT_EQ(sandbox.send(R"({"command":"scanDarwinUserCaches","extra":1})").out, R"({"success":{"items":[]}})");
}

TEST_F(PathScansE2E, FindsProjectRootsBelowTheHomeFolder) {
  const std::string home = sandbox.home();
  writeFile(home + "/.git/HEAD", "ref");
  writeFile(home + "/repo/.git/HEAD", "ref");
  writeFile(home + "/repo/sub/Package.swift", "p");
  writeFile(home + "/repo/sub/a.txt", "a");
  writeFile(home + "/loose/App.xcodeproj/project.pbxproj", "x");
  writeFile(home + "/loose/deeper/b.txt", "b");
  writeFile(home + "/stop/.git/HEAD", "ref");
  writeFile(home + "/stop/c.txt", "c");

  const auto reply = sandbox.ask({{"command", "findGitRoots"},
                          {"paths", {home + "/repo/sub/a.txt", home + "/loose/deeper/b.txt", home + "/stop/c.txt",
                                     home + "/top.txt", "/etc/hosts", home + "/repo/sub/a.txt", 9}},
                          {"stopAt", {home + "/stop"}}});
  std::map<std::string, json> records;
  for (const auto& record : reply["success"]["gitRoots"]) records[record["path"]] = record;
  EXPECT_EQ(records.size(), 5u) << reply;
  EXPECT_EQ(records[home + "/repo/sub/a.txt"], json({{"path", home + "/repo/sub/a.txt"}, {"gitRoot", home + "/repo"}}));
  EXPECT_EQ(records[home + "/loose/deeper/b.txt"]["gitRoot"], home + "/loose");
  for (const auto& bare : {home + "/stop/c.txt", home + "/top.txt", std::string("/etc/hosts")})
    EXPECT_EQ(records[bare], json({{"path", bare}})) << bare;

  for (const json& paths : {json::array(), json("/a"), json({1})})
    EXPECT_EQ(sandbox.send(json({{"command", "findGitRoots"}, {"paths", paths}}).dump()).out,
              R"({"error":"findGitRoots requires non-empty paths array"})");
}

TEST_F(PathScansE2E, EachRowNamesItsMissingParameter) {
  const std::pair<json, std::string> cases[] = {
      {{{"command", "scanPaths"}, {"paths", json::array()}}, "scanPaths requires non-empty paths array"},
      {{{"command", "findLargeFiles"}, {"paths", {3}}}, "findLargeFiles requires non-empty paths array"},
      {{{"command", "listDirectory"}, {"path", nullptr}}, "listDirectory requires path"},
      {{{"command", "listSubdirectories"}, {"path", 5}}, "listSubdirectories requires path"},
  };
  for (const auto& [request, error] : cases) EXPECT_EQ(sandbox.ask(request), json({{"error", error}})) << request;
}

}  // namespace
}  // namespace corvane::testing
