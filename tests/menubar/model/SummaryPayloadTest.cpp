/*
 * Pins the JSON form of the summary, the place of its file and the kinds of file that are read.
 * Decoding is all or nothing, and readSummaryFile gives the same empty result for a missing,
 * oversized, malformed or non-regular file, so a caller has a single failure case. The file tests
 * work on real files in a scratch folder, because the type of a file is part of what is checked.
 */
#include "menubar/model/SummaryPayload.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/FakeHomeFolders.h"
#include "support/TestFiles.h"

namespace corvane::menubar {
namespace {

namespace fs = std::filesystem;

using corvane::testing::FakeHomeFolders;
using corvane::testing::ScratchDir;
using corvane::testing::writeFile;

// Adjacent literals join into one JSON object with every member present; the file tests use it as
// valid content too.
constexpr const char* kFull =
    R"({"issuesCount":12,"reclaimableBytes":3500000000,"updatesCount":2,"lastScanAt":1700000000.5,)"
    R"("isScanning":false,"isCorvaneRunning":true,"updatedAt":1700000100})";

TEST(SummaryPayload, DecodesEveryMember) {
  const auto summary = decodeSummary(kFull);
  ASSERT_TRUE(summary);
  EXPECT_EQ(*summary, (CorvaneSummaryPayload{12, 3'500'000'000, 2, 1'700'000'000.5, false, true,
                                             1'700'000'100}));
}

TEST(SummaryPayload, FailsAsAWholeOnAnyBadMember) {
  const std::string base =
      R"("issuesCount":1,"reclaimableBytes":2,"updatesCount":3,"isScanning":false,"isCorvaneRunning":true)";
  struct Row {
    std::string json;
    bool decodes;
    std::optional<double> lastScanAt;
  };
  // lastScanAt alone may be absent or null, but a wrong type there still fails the whole summary.
  // Whole numbers are judged by value and not by spelling: 2.0 passes as 2, 1.5 does not, and
  // 9223372036854775808 fails because it is 2^63, one more than a signed 64-bit integer holds.
  // Unknown members are ignored.
  const Row rows[] = {
      {"{" + base + R"(,"updatedAt":5})", true, std::nullopt},
      {"{" + base + R"(,"updatedAt":5,"lastScanAt":null})", true, std::nullopt},
      {"{" + base + R"(,"updatedAt":5,"lastScanAt":7})", true, 7.0},
      {"{" + base + R"(,"updatedAt":5,"extra":[1,2]})", true, std::nullopt},
      {"{" + base + "}", false, std::nullopt},                                   // no updatedAt
      {"{" + base + R"(,"updatedAt":"5"})", false, std::nullopt},                // text for a number
      {"{" + base + R"(,"updatedAt":5,"lastScanAt":"x"})", false, std::nullopt},
      {R"({"issuesCount":1,"reclaimableBytes":2,"updatesCount":3,"isScanning":1,"isCorvaneRunning":true,"updatedAt":5})",
       false, std::nullopt},
      {R"({"issuesCount":1.5,"reclaimableBytes":2,"updatesCount":3,"isScanning":false,"isCorvaneRunning":true,"updatedAt":5})",
       false, std::nullopt},
      {R"({"issuesCount":2.0,"reclaimableBytes":2,"updatesCount":3,"isScanning":false,"isCorvaneRunning":true,"updatedAt":5})",
       true, std::nullopt},
      {R"({"issuesCount":9223372036854775808,"reclaimableBytes":2,"updatesCount":3,"isScanning":false,"isCorvaneRunning":true,"updatedAt":5})",
       false, std::nullopt},
      {R"({"issuesCount":null,"reclaimableBytes":2,"updatesCount":3,"isScanning":false,"isCorvaneRunning":true,"updatedAt":5})",
       false, std::nullopt},
      {"[1,2,3]", false, std::nullopt},
      {"{", false, std::nullopt},
      {"", false, std::nullopt},
  };
  for (const auto& row : rows) {
    const auto summary = decodeSummary(row.json);
    EXPECT_EQ(summary.has_value(), row.decodes) << row.json;
    // Rows that must not decode have no value to look into.
    if (summary) {
      EXPECT_EQ(summary->lastScanAt, row.lastScanAt) << row.json;
    }
  }
}

TEST(SummaryPayload, EncodesInDeclarationOrderAndRoundTrips) {
  CorvaneSummaryPayload summary{1, 2, 3, std::nullopt, true, false, 4.5};
  // The exact text is compared, so the member order is fixed as well. An empty lastScanAt is left
  // out rather than written as null.
  EXPECT_EQ(encodeSummary(summary),
            R"({"issuesCount":1,"reclaimableBytes":2,"updatesCount":3,"isScanning":true,"isCorvaneRunning":false,"updatedAt":4.5})");
  // 9.25 has an exact binary form, and the comparison after the round trip is exact.
  summary.lastScanAt = 9.25;
  EXPECT_EQ(decodeSummary(encodeSummary(summary)), summary);
}

TEST(SummaryFile, LivesInTheGroupContainer) {
  struct Locator final : platform::GroupContainerLocator {
    // Empty at first, which stands for a system without a container of its own; the path is then
    // built below the home folder.
    std::optional<std::string> folder;
    std::optional<std::string> systemContainer(std::string_view) const override { return folder; }
  } locator;
  const FakeHomeFolders homes("/home/ann", "ann", "/elsewhere");
  EXPECT_EQ(summaryFilePath(locator, homes),
            "/home/ann/Library/Group Containers/group.com.corvane.zav/corvane-summary.json");
  locator.folder = "/srv/container";
  // A folder from the locator is used as it is: only the file name is added, without the Library
  // part.
  EXPECT_EQ(summaryFilePath(locator, homes), "/srv/container/corvane-summary.json");
}

TEST(SummaryFile, ReadsOnlyRegularFilesWithinTheLimit) {
  ScratchDir temp;
  const auto file = temp / "corvane-summary.json";
  EXPECT_FALSE(readSummaryFile(file));  // missing

  writeFile(file, kFull);
  EXPECT_TRUE(readSummaryFile(file));
  // The same content was accepted with the default limit just before, so only its size, well over
  // 10 bytes, can cause the refusal.
  EXPECT_FALSE(readSummaryFile(file, 10));  // over the limit

  writeFile(file, "{not json");
  EXPECT_FALSE(readSummaryFile(file));

  const auto link = temp / "link.json";
  writeFile(file, kFull);
  fs::create_symlink(file, link);
  EXPECT_TRUE(readSummaryFile(link));  // a link to a regular file is that file

  const auto folder = temp / "folder";
  fs::create_directory(folder);
  // A folder can be opened for reading on Linux, so a successful open alone does not show that
  // there is a file to read.
  EXPECT_FALSE(readSummaryFile(folder));
}

TEST(SummaryFile, AFifoNeverBlocksTheReader) {
  ScratchDir temp;
  const auto fifo = temp / "corvane-summary.json";
  // Must succeed, or the path would be missing and the read below would fail for that reason,
  // proving nothing about a FIFO.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // With no writer, a blocking open or read would hang here for ever.
  EXPECT_FALSE(readSummaryFile(fifo));
}

// /dev/zero never reaches an end, so a reader that waits for one would not return.
TEST(SummaryFile, DevicesAreRefused) { EXPECT_FALSE(readSummaryFile("/dev/zero")); }

}  // namespace
}  // namespace corvane::menubar
