// The duplicate-file pipeline through the real helper on a fixture home
// folder: discovery, sampled and full digests, and a verified cleanup that
// leaves its copy in the Trash.
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "support/DeletionFixtures.h"
#include "support/HelperSandbox.h"

namespace corvane::testing {
namespace {

using nlohmann::json;

// Walks the duplicate commands in the order a client uses them: discover files, group them by
// size, hash a group by samples, hash it in full, then submit a cleanup plan. Digests come back
// keyed by path, and the hash and stamp from the full pass are copied into the plan, so the later
// requests depend on the earlier replies. Test contents come from bytesOf(), which makes equal
// files or files that differ in one byte. A second test checks the request limits and the handling
// of malformed plans.
constexpr std::size_t kMiB = 1'048'576;

// Overwrites the first byte of each 4096-byte block with the block number modulo 256, so
// neighbouring blocks differ. `changedAt` must be below `size`; its lowest bit is flipped last.
// For example, offset 300,000 is not a block start, so its 'a' becomes '`'.
std::string bytesOf(std::size_t size, char fill, std::size_t changedAt = std::string::npos) {
  std::string bytes(size, fill);
  for (std::size_t i = 0; i < size; i += 4096) bytes[i] = static_cast<char>(i / 4096);
  if (changedAt != std::string::npos) bytes[changedAt] ^= 1;
  return bytes;
}

// Members are built in declaration order and destroyed in reverse, so `scratch` must stay above
// the sandbox that lives inside it. The helper is not started here: a test fills the home folder
// first if it needs to, then calls start().
class DuplicatesE2E : public ::testing::Test {
 protected:
  // The sandbox lives below the build tree: system-managed locations refuse
  // the Trash.
  ScratchDir scratch;
  HelperSandbox sandbox{HelperSandbox::Options{.parentFolder = scratch.path()}};
  std::string home = sandbox.home();
};

TEST_F(DuplicatesE2E, FindsHashesAndTrashesAVerifiedCopy) {
  writeFile(home + "/Movies/a.bin", bytesOf(2 * kMiB, 'a'));
  writeFile(home + "/Movies/b.bin", bytesOf(2 * kMiB, 'a'));
  writeFile(home + "/Movies/c.bin", bytesOf(2 * kMiB, 'a', 300'000));  // differs outside the samples
  // No other file has this size, yet discovery still reports it; grouping is left to the client.
  writeFile(home + "/Pictures/d.bin", bytesOf(3 * kMiB, 'd'));
  writeFile(home + "/Pictures/small.bin", bytesOf(1000, 's'));
  writeFile(home + "/Code/app/x.bin", bytesOf(2 * kMiB, 'a'));
  // The .git folder marks Code/app as a project. x.bin has the same bytes as a.bin but must not
  // appear in the results.
  fs::create_directories(home + "/Code/app/.git");
  sandbox.start();

  const auto found = sandbox.ask({{"command", "scanDuplicateCandidates"}});
  const auto& discovery = found["success"]["duplicateDiscovery"];
  EXPECT_EQ(discovery["files"], json::parse(R"([{"path":")" + home + R"(/Movies/a.bin","size":2097152},)"
                                            R"({"path":")" + home + R"(/Movies/b.bin","size":2097152},)"
                                            R"({"path":")" + home + R"(/Movies/c.bin","size":2097152},)"
                                            R"({"path":")" + home + R"(/Pictures/d.bin","size":3145728}])"))
      << found;
  // Five inspected files are the four listed ones plus small.bin, which is the one excluded by
  // size. x.bin is not counted at all.
  EXPECT_EQ(discovery["summary"], json::parse(R"({"inspected":5,"hashed":0,"sizeExcluded":1,"tooLarge":0,)"
                                              R"("unreadable":0,"unverifiedProject":0,"truncated":false})"));
  EXPECT_EQ(discovery["accessLimited"], false);

  // The client groups by size and hashes the groups, samples first.
  std::map<std::int64_t, std::vector<std::string>> bySize;
  for (const auto& file : discovery["files"]) bySize[file["size"]].push_back(file["path"]);
  // Holds a.bin, b.bin and c.bin. d.bin sits alone in the 3 MiB group and is not sent for hashing.
  const auto& sameSize = bySize[2 * kMiB];
  const auto sampled = sandbox.ask({{"command", "hashDuplicateCandidates"}, {"paths", sameSize}, {"sample", true}});
  const auto& sampledDigests = sampled["success"]["duplicateDigests"];
  ASSERT_EQ(sampledDigests.size(), 3u) << sampled;
  // c.bin differs from a.bin only outside the samples, so equal sampled digests make files
  // candidates, not proven copies. The full pass below tells them apart.
  EXPECT_EQ(sampledDigests[home + "/Movies/a.bin"]["hash"], sampledDigests[home + "/Movies/c.bin"]["hash"]);
  const auto full = sandbox.ask({{"command", "hashDuplicateCandidates"}, {"paths", sameSize}});
  const auto& digests = full["success"]["duplicateDigests"];
  ASSERT_EQ(digests.size(), 3u) << full;
  const json keep = digests[home + "/Movies/a.bin"];
  EXPECT_EQ(keep["hash"], digests[home + "/Movies/b.bin"]["hash"]);
  EXPECT_NE(keep["hash"], digests[home + "/Movies/c.bin"]["hash"]);
  // The two passes give different digests for the same file, so a sampled hash cannot stand in for
  // a full one.
  EXPECT_NE(keep["hash"], sampledDigests[home + "/Movies/a.bin"]["hash"]);
  EXPECT_EQ(keep["hash"].get<std::string>().size(), 64u);
  EXPECT_EQ(keep["stamp"]["size"], 2 * kMiB);
  // A project file is never hashed, whatever the client asks.
  EXPECT_EQ(sandbox.ask({{"command", "hashDuplicateCandidates"}, {"paths", {home + "/Code/app/x.bin"}}}),
            json::parse(R"({"success":{"duplicateDigests":{}}})"));

  // Both stamps come from the same full pass as the hash, tying the plan to the files as they were
  // when hashed.
  const json plan = {{"hash", keep["hash"]},
                     {"keep", {{"path", home + "/Movies/a.bin"}, {"stamp", keep["stamp"]}}},
                     {"remove",
                      {{{"path", home + "/Movies/b.bin"}, {"stamp", digests[home + "/Movies/b.bin"]["stamp"]}}}}};
  // Validation reports neither deletions nor refusals for a good plan, and b.bin must still be in
  // place afterwards.
  EXPECT_EQ(sandbox.ask({{"command", "trashVerifiedDuplicates"}, {"plans", {plan}}, {"validateOnly", true}}),
            json::parse(R"({"success":{"duplicateCleanup":{"deletedPaths":[],"refusedPaths":[]}}})"));
  EXPECT_TRUE(exists(home + "/Movies/b.bin"));

  // The same plan is sent twice in one request. The first trashes b.bin, the second finds it gone
  // and refuses, so the path appears in both lists.
  const auto cleaned = sandbox.ask({{"command", "trashVerifiedDuplicates"}, {"plans", {plan, plan}}});
  EXPECT_EQ(cleaned["success"]["duplicateCleanup"],
            json({{"deletedPaths", {home + "/Movies/b.bin"}}, {"refusedPaths", {home + "/Movies/b.bin"}}}))
      << cleaned;
  EXPECT_TRUE(exists(home + "/Movies/a.bin"));
  EXPECT_FALSE(exists(home + "/Movies/b.bin"));
  const std::string trash = home + "/.local/share/Trash";
  EXPECT_EQ(readFile(trash + "/files/b.bin"), bytesOf(2 * kMiB, 'a'));
  // The newlines on both sides make this match the whole Path line, not just part of it.
  EXPECT_NE(readFile(trash + "/info/b.bin.trashinfo").find("\nPath=" + home + "/Movies/b.bin\n"), std::string::npos);
}

TEST_F(DuplicatesE2E, ChecksItsLimitsAndThePlanList) {
  sandbox.start();
  // Requests go through a file: the large ones do not fit a command line.
  auto send = [&](const json& request) {
    // The one request file is overwritten by each call, so requests have to be sent one after
    // another.
    writeFile(scratch / "request.json", request.dump());
    return sandbox.sendFile(scratch / "request.json").out;
  };
  EXPECT_EQ(send({{"command", "scanDuplicateCandidates"}, {"roots", std::vector<std::string>(129, "/x")}}),
            R"({"error":"Too many duplicate roots"})");
  const auto manyRoots =
      json::parse(send({{"command", "scanDuplicateCandidates"}, {"roots", std::vector<std::string>(128, "/x")}}));
  // Repeated roots are not merged: 128 copies of one unreadable path count 128 times. This is also
  // the largest accepted list, as 129 is refused above.
  EXPECT_EQ(manyRoots["success"]["duplicateDiscovery"]["summary"]["unreadable"], 128);

  EXPECT_EQ(send({{"command", "hashDuplicateCandidates"}, {"paths", std::vector<std::string>(50'001, "/x")}}),
            R"({"error":"Too many duplicate candidates"})");
  // Exactly 50,000 paths are accepted. A path that cannot be hashed is left out of the digests and
  // does not fail the request.
  EXPECT_EQ(send({{"command", "hashDuplicateCandidates"}, {"paths", std::vector<std::string>(50'000, "/x")}}),
            R"({"success":{"duplicateDigests":{}}})");
  EXPECT_EQ(send({{"command", "hashDuplicateCandidates"}}), R"({"success":{"duplicateDigests":{}}})");

  // Covers text, null and an object where a list belongs, then a list whose only plan is empty.
  for (const json& plans : {json("[]"), json(nullptr), json::object(), json::array({json::object()})}) {
    EXPECT_EQ(send({{"command", "trashVerifiedDuplicates"}, {"plans", plans}}),
              R"({"error":"Invalid duplicate cleanup plan"})")
        << plans;
  }
  // A missing plan list is an error, whereas missing hash paths above count as an empty list. An
  // empty plan list is valid and does nothing.
  EXPECT_EQ(send({{"command", "trashVerifiedDuplicates"}}), R"({"error":"Invalid duplicate cleanup plan"})");
  EXPECT_EQ(send({{"command", "trashVerifiedDuplicates"}, {"plans", json::array()}}),
            R"({"success":{"duplicateCleanup":{"deletedPaths":[],"refusedPaths":[]}}})");
}

}  // namespace
}  // namespace corvane::testing
