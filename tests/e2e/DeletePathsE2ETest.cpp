// "deletePaths" through the real helper: what the rules allow goes, what
// they refuse stays untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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

}  // namespace
}  // namespace corvane::testing
