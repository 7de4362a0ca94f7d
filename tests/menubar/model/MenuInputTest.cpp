/*
 * Checks how a HelperMenuInput snapshot becomes an ordered list of recommendations and one scan
 * line. Inputs come from named preview scenarios or from baseInput(), whose plain state yields no
 * recommendations, so a test changes a few fields and sees their effect alone. The input carries
 * its own clock in now, which lets scan age and memory duration be tested right at their limits.
 * The last tests cover the free functions for attention, raw memory pressure and used disk
 * fraction.
 */
#include "menubar/model/MenuInput.h"

#include <gtest/gtest.h>

namespace corvane::menubar {
namespace {

using R = HelperRecommendation;
using Recs = std::vector<HelperRecommendation>;

// Ages in the tests are subtracted from this fixed time, so the results do not depend on when they
// run.
const Date kNow = dateFromSecondsSince1970(1'700'000'000);

// Half the disk is used, the scan is one hour old and no updates wait, so recommendations() is
// empty. Tests that compare exact lists rely on this.
HelperMenuInput baseInput() {
  HelperMenuInput input;
  input.hasDiskAccess = true;
  input.isCorvaneInstalled = true;
  input.isCorvaneRunning = true;
  input.disk = {1000, 500, 500, 0};
  input.summary = CorvaneSummaryPayload{0, 0, 0, secondsSince1970(kNow) - 3600, false, true,
                                        secondsSince1970(kNow)};
  input.now = kNow;
  return input;
}

TEST(PreviewScenarios, GiveTheirRecommendationsAndScanLines) {
  struct Row {
    const char* name;
    Recs recommendations;
    HelperScanLine scanLine;
  };
  // 8640 seconds is 2.4 hours, well under the seven days that bring up runScan.
  const auto standardResult = HelperScanLine::result(3'500'000'000, kNow - Seconds(8640));
  // Whole vectors are compared, so the order of recommendations matters too. The stale row's
  // 777,600 seconds are 9 days of 86,400, hence runScan(9). The multi row has a scan of the same
  // age but expects no runScan beside freeUpSpace.
  const Row rows[] = {
      {"ok", {}, standardResult},
      {"noAccess", {R::grantAccess()}, standardResult},
      {"notInstalled", {R::installCorvane()}, HelperScanLine::none()},
      {"lowDisk", {R::freeUpSpace()}, standardResult},
      {"stale", {R::runScan(9)}, HelperScanLine::result(3'500'000'000, kNow - Seconds(777'600))},
      {"updates", {R::updates(11)}, standardResult},
      {"never", {R::runScan(std::nullopt)}, HelperScanLine::none()},
      {"scanning", {}, HelperScanLine::scanning()},
      {"multi",
       {R::grantAccess(), R::freeUpSpace(), R::updates(11)},
       HelperScanLine::result(3'500'000'000, kNow - Seconds(777'600))},
      {"memory", {R::freeMemory(false)}, standardResult},
      {"memoryDisk", {R::freeMemory(true)}, standardResult},
  };
  for (const auto& row : rows) {
    const auto input = HelperMenuInput::previewInput(row.name, kNow);
    // An unknown name gives an empty optional, so the test has to stop here, before the
    // dereferences below.
    ASSERT_TRUE(input) << row.name;
    EXPECT_EQ(input->now, kNow) << row.name;
    EXPECT_EQ(input->recommendations(), row.recommendations) << row.name;
    EXPECT_EQ(input->scanLine(), row.scanLine) << row.name;
  }
}

TEST(PreviewScenarios, CarryTheirMeasurements) {
  const auto memoryDisk = HelperMenuInput::previewInput("memoryDisk", kNow);
  ASSERT_TRUE(memoryDisk);
  // 485 of 494 billion bytes is about 98 percent used, above the low-disk limit, and the 120
  // seconds of critical pressure below exceed the 30-second minimum. Together they lead to
  // freeMemory(true).
  EXPECT_EQ(memoryDisk->disk, (HelperDiskMetrics{494'000'000'000, 485'000'000'000, 9'000'000'000, 0}));
  EXPECT_EQ(memoryDisk->memory,
            (HelperMemoryState{HelperMemoryPressure::critical, 7'800'000'000, kNow - Seconds(120)}));
  const auto ok = HelperMenuInput::previewInput("ok", kNow);
  ASSERT_TRUE(ok && ok->summary);
  EXPECT_EQ(*ok->summary, (CorvaneSummaryPayload{12, 3'500'000'000, 0, secondsSince1970(kNow) - 8640,
                                                 false, true, secondsSince1970(kNow)}));
  EXPECT_EQ(ok->memory, HelperMemoryState{});
}

TEST(PreviewScenarios, NamesAreExact) {
  // The lookup neither folds case nor trims spaces, and an empty name does not select a default
  // scenario.
  for (const char* name : {"", "OK", "lowdisk", "memory ", "unknown"})
    EXPECT_FALSE(HelperMenuInput::previewInput(name, kNow)) << name;
}

TEST(Recommendations, LowDiskStartsAbove90Percent) {
  auto input = baseInput();
  input.summary->lastScanAt = secondsSince1970(kNow);
  // 9,000 of 10,000 is exactly 90 percent and not yet low; one unit more, 9,001, is.
  input.disk = {10'000, 9'000, 1'000, 0};
  EXPECT_FALSE(isLowOnDisk(input.disk));
  EXPECT_EQ(input.recommendations(), Recs{});
  input.disk = {10'000, 9'001, 999, 0};
  EXPECT_TRUE(isLowOnDisk(input.disk));
  EXPECT_EQ(input.recommendations(), Recs{R::freeUpSpace()});
  EXPECT_FALSE(isLowOnDisk({0, 0, 0, 0}));
}

TEST(Recommendations, MemoryCountsOnlyAfterThirtySecondsAboveNormal) {
  auto input = baseInput();
  // The limit is inclusive: 29.9 seconds is too short, 30.0 is enough.
  input.memory = {HelperMemoryPressure::warning, 0, kNow - Seconds(29.9)};
  EXPECT_FALSE(input.isMemoryElevated());
  input.memory.elevatedSince = kNow - Seconds(30.0);
  EXPECT_TRUE(input.isMemoryElevated());
  EXPECT_EQ(input.recommendations().front(), R::freeMemory(false));
  // Duration alone is not enough: an hour at normal pressure does not count. Nor does critical
  // pressure without a start time, as the next case shows.
  input.memory = {HelperMemoryPressure::normal, 0, kNow - Seconds(3600)};
  EXPECT_FALSE(input.isMemoryElevated());
  input.memory = {HelperMemoryPressure::critical, 0, std::nullopt};
  EXPECT_FALSE(input.isMemoryElevated());
}

TEST(Recommendations, NotInstalledStopsTheList) {
  auto input = baseInput();
  input.isCorvaneInstalled = false;
  input.hasDiskAccess = false;
  input.memory = {HelperMemoryPressure::warning, 0, kNow - Seconds(60)};
  input.disk = {100, 95, 5, 0};
  // Memory comes first, then installCorvane ends the list, so the missing disk access adds no
  // grantAccess. The flag is true because 95 of 100 is low on disk.
  EXPECT_EQ(input.recommendations(), (Recs{R::freeMemory(true), R::installCorvane()}));
  EXPECT_EQ(input.scanLine(), HelperScanLine::none());
}

TEST(Recommendations, ElevatedMemoryReplacesFreeUpSpace) {
  auto input = baseInput();
  input.disk = {100, 95, 5, 0};
  input.memory = {HelperMemoryPressure::critical, 0, kNow - Seconds(60)};
  input.summary->updatesCount = 2;
  // The low disk is reported through the true flag of freeMemory instead of its own entry; updates
  // still follow.
  EXPECT_EQ(input.recommendations(), (Recs{R::freeMemory(true), R::updates(2)}));
}

TEST(Recommendations, DaysSinceLastScanUsesTheMillisecondRule) {
  struct Row {
    double secondsAgo;
    std::optional<std::int64_t> days;
    Recs recommendations;
  };
  // Seven full days are needed for runScan. Half a millisecond short of that still counts as 7
  // days, while two milliseconds short gives 6. A negative age is a scan time in the future and
  // counts as 0 days.
  const Row rows[] = {
      {6 * 86400 + 23 * 3600 + 59 * 60, 6, {}},
      {7 * 86400 - 0.0005, 7, {R::runScan(7)}},
      {7 * 86400 - 0.002, 6, {}},
      {-3600, 0, {}},
      {400 * 86400.0, 400, {R::runScan(400)}},
  };
  for (const auto& row : rows) {
    auto input = baseInput();
    input.summary->lastScanAt = secondsSince1970(kNow) - row.secondsAgo;
    EXPECT_EQ(input.daysSinceLastScan(), row.days) << row.secondsAgo;
    EXPECT_EQ(input.recommendations(), row.recommendations) << row.secondsAgo;
  }
}

TEST(Recommendations, FarAwayScanTimesStayDefined) {
  auto input = baseInput();
  // An age this large does not fit a 64-bit integer, and converting such a double directly is
  // undefined behavior in C++. The result is capped at INT64_MAX instead; a far future time gives
  // 0.
  input.summary->lastScanAt = -1e300;
  EXPECT_EQ(input.daysSinceLastScan(), INT64_MAX);
  input.summary->lastScanAt = 1e300;
  EXPECT_EQ(input.daysSinceLastScan(), 0);
}

TEST(Recommendations, ScanningStopsTheListOnlyWhileTheAppRuns) {
  auto input = baseInput();
  // While the app runs, a scan in progress holds back runScan and updates, although both would
  // apply here. grantAccess comes earlier and stays.
  input.summary->isScanning = true;
  input.summary->updatesCount = 3;
  input.summary->lastScanAt.reset();
  input.hasDiskAccess = false;
  EXPECT_EQ(input.recommendations(), Recs{R::grantAccess()});
  EXPECT_EQ(input.scanLine(), HelperScanLine::scanning());

  // With the app not running, the isScanning flag is ignored and the held-back entries return.
  input.isCorvaneRunning = false;
  EXPECT_EQ(input.recommendations(),
            (Recs{R::grantAccess(), R::runScan(std::nullopt), R::updates(3)}));
  // No last scan and nothing found: no line, but no spinner either.
  EXPECT_EQ(input.scanLine(), HelperScanLine::none());
}

TEST(ScanLine, WithoutLastScanDependsOnTheFindings) {
  auto input = baseInput();
  input.summary->lastScanAt.reset();
  EXPECT_EQ(input.scanLine(), HelperScanLine::none());
  EXPECT_EQ(input.daysSinceLastScan(), std::nullopt);
  EXPECT_EQ(input.recommendations(), Recs{R::runScan(std::nullopt)});
  // Issues alone are enough for a result line, even with 0 bytes to reclaim and no date.
  input.summary->issuesCount = 3;
  EXPECT_EQ(input.scanLine(), HelperScanLine::result(0, std::nullopt));
  EXPECT_EQ(input.recommendations(), Recs{R::runScan(std::nullopt)});
  // Cleared so that the 5 reclaimable bytes are the one finding left.
  input.summary->issuesCount = 0;
  input.summary->reclaimableBytes = 5;
  EXPECT_EQ(input.scanLine(), HelperScanLine::result(5, std::nullopt));
}

TEST(ScanLine, ScanningButNotRunningShowsTheResult) {
  auto input = baseInput();
  input.summary->isScanning = true;
  input.isCorvaneRunning = false;
  input.summary->reclaimableBytes = 42;
  EXPECT_EQ(input.scanLine(), HelperScanLine::result(42, dateFromSecondsSince1970(*input.summary->lastScanAt)));
}

TEST(Recommendations, UpdatesNeedAPositiveCount) {
  // Negative counts are treated like zero and must not produce an updates entry.
  for (const std::int64_t count : {0, -1, -100}) {
    auto input = baseInput();
    input.summary->updatesCount = count;
    EXPECT_EQ(input.recommendations(), Recs{}) << count;
  }
}

TEST(Attention, CountsEverythingButScansAndUpdates) {
  EXPECT_FALSE(needsAttention({}));
  EXPECT_FALSE(needsAttention({R::runScan(std::nullopt), R::runScan(9), R::updates(3)}));
  // Each kind is placed after updates(1), so a check of just the first element would fail.
  for (const auto& r : {R::freeMemory(false), R::freeMemory(true), R::grantAccess(),
                        R::installCorvane(), R::freeUpSpace()})
    EXPECT_TRUE(needsAttention({R::updates(1), r}));
}

TEST(MemoryPressure, RawValues) {
  EXPECT_EQ(memoryPressureFromRaw(1), HelperMemoryPressure::normal);
  EXPECT_EQ(memoryPressureFromRaw(2), HelperMemoryPressure::warning);
  EXPECT_EQ(memoryPressureFromRaw(4), HelperMemoryPressure::critical);
  // 3 lies between two valid values but is rejected, so the raw number is matched exactly and not
  // as a range.
  for (int raw : {0, 3, 5, -1}) EXPECT_FALSE(memoryPressureFromRaw(raw)) << raw;
}

TEST(UsedFraction, IsClampedAndSafeForEmptyVolumes) {
  EXPECT_EQ(usedFraction({0, 0, 0, 0}), 0.0);
  EXPECT_DOUBLE_EQ(usedFraction({200, 50, 150, 0}), 0.25);
  // Used space beyond the total, 150 of 100, is capped at 1, and a negative amount is raised to 0.
  EXPECT_EQ(usedFraction({100, 150, 0, 0}), 1.0);
  EXPECT_EQ(usedFraction({100, -5, 0, 0}), 0.0);
}

}  // namespace
}  // namespace corvane::menubar
