// "deletePaths" through the real helper: what the rules allow goes, what
// they refuse stays untouched.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/HelperSandbox.h"

namespace corvane::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

TEST(DeletePathsE2E, DeletesAllowedItemsReportsTheRestAndChecksItsParameters) {
  HelperSandbox sandbox;
  sandbox.start();
  const std::string work = sandbox.home() + "/Work";
  fs::create_directories(work + "/folder/inner");
  std::ofstream(work + "/file.bin") << std::string(10000, 'x');
  std::ofstream(work + "/folder/inner/a") << "a";

  const auto reply = json::parse(
      sandbox.send(json({{"command", "deletePaths"}, {"paths", {work + "/file.bin", work + "/folder", "/etc", 5}}}).dump()).out);
  const auto& success = reply["success"];
  EXPECT_EQ(success["deletedPaths"], json::array({work + "/file.bin", work + "/folder"})) << reply;
  EXPECT_GT(success["freedSpace"].get<std::int64_t>(), 0);
  EXPECT_FALSE(success["ok"].get<bool>());
  ASSERT_EQ(success["errors"].size(), 1u);
  EXPECT_TRUE(success["errors"][0].get<std::string>().ends_with("]")) << success["errors"][0];
  EXPECT_FALSE(fs::exists(work + "/file.bin"));
  EXPECT_FALSE(fs::exists(work + "/folder"));
  EXPECT_TRUE(fs::exists("/etc/hostname"));

  for (const json& paths : {json("/a"), json::array(), json::array({1})})
    EXPECT_EQ(sandbox.send(json({{"command", "deletePaths"}, {"paths", paths}}).dump()).out,
              R"({"error":"deletePaths requires non-empty paths array"})");
}

std::string contentsOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A trash record's path with its %XX escapes decoded.
std::string decoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

TEST(DeletePathsE2E, AHelperKilledInTheMiddleOfMovingToTheTrashLosesNothing) {
  // Whenever the helper dies, every item is either where it was or in the
  // Trash with a record of where it came from; a record may be left without
  // its item (it is written first), never an item without its record.
  constexpr int kItems = 3000;
  HelperSandbox sandbox;
  sandbox.start();
  const fs::path work = sandbox.home() + "/Work";
  const fs::path trash = sandbox.home() + "/.local/share/Trash";
  fs::create_directories(work);
  json paths = json::array();
  for (int i = 0; i < kItems; ++i) {
    // Half the items share one name, so clashes are handled as the helper dies.
    const fs::path folder = work / std::to_string(i);
    fs::create_directories(folder);
    const fs::path item = folder / (i % 2 == 0 ? "index.js" : "item" + std::to_string(i));
    std::ofstream(item) << "item " << i;
    paths.push_back(item.string());
  }

  // Too long for a command-line argument: the client reads it from a file.
  const std::string requestFile = sandbox.root() + "/request.json";
  std::ofstream(requestFile) << json({{"command", "deletePaths"}, {"paths", paths}, {"moveToTrash", true}}).dump();
  std::thread request([&] { sandbox.sendFile(requestFile); });
  // Killed once some items have gone (a ceiling, not a timing).
  for (int waited = 0; waited < 30000; waited += 2) {
    std::error_code error;
    if (fs::exists(trash / "files", error) && !fs::is_empty(trash / "files", error)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  sandbox.helper().terminate(SIGKILL);
  request.join();

  // A record cut short by the kill (created, not yet written) never has its
  // item: the item moves only after its whole record is on disk.
  std::map<std::string, std::string> recorded;  // entry name -> the path its record names
  std::set<std::string> unfinished;             // entry names whose record was cut short
  for (const auto& record : fs::directory_iterator(trash / "info")) {
    const std::string text = contentsOf(record.path());
    std::string name = record.path().filename().string();
    name.resize(name.size() - std::string(".trashinfo").size());
    const auto at = text.find("\nPath=");
    const auto end = at == std::string::npos ? at : text.find('\n', at + 1);
    if (end == std::string::npos) {
      unfinished.insert(name);
      continue;
    }
    recorded[name] = decoded(text.substr(at + 6, end - at - 6));
  }
  std::map<std::string, std::string> trashed;  // original path -> contents
  for (const auto& entry : fs::directory_iterator(trash / "files")) {
    const std::string name = entry.path().filename().string();
    ASSERT_FALSE(unfinished.contains(name)) << "an item with an unfinished record: " << entry.path();
    const auto record = recorded.find(name);
    ASSERT_NE(record, recorded.end()) << "no record for " << entry.path();
    trashed[record->second] = contentsOf(entry.path());
  }
  int moved = 0;
  for (int i = 0; i < kItems; ++i) {
    const std::string path = paths[i].get<std::string>();
    const bool inPlace = fs::exists(path);
    const auto inTrash = trashed.find(path);
    ASSERT_NE(inPlace, inTrash != trashed.end()) << path;
    EXPECT_EQ(inPlace ? contentsOf(path) : inTrash->second, "item " + std::to_string(i)) << path;
    moved += inPlace ? 0 : 1;
  }
  EXPECT_GT(moved, 0);
  EXPECT_LT(moved, kItems) << "the helper finished before it was killed";
  EXPECT_EQ(trashed.size(), static_cast<std::size_t>(moved));
}

}  // namespace
}  // namespace corvane::testing
