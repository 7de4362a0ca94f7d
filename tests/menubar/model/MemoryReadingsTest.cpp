/*
 * Checks how the memory pressure level and the swap in use are derived from proc files. Captured
 * folders exercise the whole reader, while the later tests pass numbers straight to the functions
 * that hold the thresholds. Pressure-stall figures decide when they can be read; otherwise the
 * share of available memory does.
 */
#include "menubar/model/MemoryReadings.h"

#include <gtest/gtest.h>

namespace corvane::menubar {
namespace {

std::string fixture(const std::string& name) {
  return std::string(CORVANE_SOURCE_DIR) + "/tests/menubar/model/fixtures/proc/" + name;
}

TEST(ProcMemoryReader, ReadsCapturedProcFolders) {
  struct Row {
    const char* folder;
    HelperMemoryPressure level;
    std::int64_t swap;
  };
  // The swap figure is total less free in kB, turned into bytes: (2097148 - 524288) * 1024 =
  // 1'610'608'640. An empty or missing folder is not an error and reads as normal pressure with no
  // swap.
  const Row rows[] = {
      {"idle", HelperMemoryPressure::normal, 0},
      {"psi-below", HelperMemoryPressure::normal, 0},
      {"psi-warning", HelperMemoryPressure::warning, 0},
      {"psi-critical", HelperMemoryPressure::critical, 0},
      {"psi-full", HelperMemoryPressure::critical, 0},
      // Without pressure-stall figures the share of available memory decides.
      {"no-psi", HelperMemoryPressure::warning, (2097148 - 524288) * 1024LL},
      {"low-memory", HelperMemoryPressure::critical, (2097148 - 524288) * 1024LL},
      {"psi-garbled", HelperMemoryPressure::critical, (2097148 - 524288) * 1024LL},
      {"empty", HelperMemoryPressure::normal, 0},
      {"no-such-folder", HelperMemoryPressure::normal, 0},
  };
  for (const auto& row : rows) {
    ProcMemoryReader reader(fixture(row.folder));
    EXPECT_EQ(reader.pressureLevel(), row.level) << row.folder;
    EXPECT_EQ(reader.swapUsedBytes(), row.swap) << row.folder;
  }
}

TEST(PressureStall, ThresholdsAreInclusive) {
  struct Row {
    double some;
    double full;
    HelperMemoryPressure level;
  };
  // "some" warns from 10 and is critical from 40, while "full" is critical from 10 at once. In the
  // last row 12 would be just a warning, and the "full" value raises it.
  const Row rows[] = {
      {0, 0, HelperMemoryPressure::normal},
      {9.99, 9.99, HelperMemoryPressure::normal},
      {10.0, 0, HelperMemoryPressure::warning},
      {39.99, 9.99, HelperMemoryPressure::warning},
      {40.0, 0, HelperMemoryPressure::critical},
      {12, 10.0, HelperMemoryPressure::critical},
  };
  for (const auto& row : rows)
    EXPECT_EQ(levelFromStall({row.some, row.full}), row.level) << row.some << " " << row.full;
}

TEST(MemInfo, AvailableShareDecidesAndMissingSwapCountsNothing) {
  // "x" is not a number, so the swap total is missing and the used swap is 0 whatever the free
  // figure says. The tab before the 4 must not stop MemAvailable from being read, since 4 of 100
  // makes the level critical below.
  const auto info = platform::parseMemInfo("MemTotal: 100 kB\nMemAvailable:\t 4 kB\nSwapTotal: x kB\nSwapFree: 3 MB\n");
  EXPECT_EQ(swapUsedBytes(info), 0);
  // The fields are total, available, swap total and swap free. They already hold bytes: 8 - 3
  // gives 5 with no factor of 1024.
  EXPECT_EQ(swapUsedBytes({{}, {}, 8, 3}), 5);
  EXPECT_EQ(levelFromMemInfo(info), HelperMemoryPressure::critical);
  EXPECT_EQ(levelFromMemInfo({}), HelperMemoryPressure::normal);
  // Exactly 10 % available is still normal, and 9 % is a warning.
  EXPECT_EQ(levelFromMemInfo({100, 10, {}, {}}), HelperMemoryPressure::normal);
  EXPECT_EQ(levelFromMemInfo({100, 9, {}, {}}), HelperMemoryPressure::warning);
  EXPECT_EQ(levelFromMemInfo({100, 4, {}, {}}), HelperMemoryPressure::critical);
}

}  // namespace
}  // namespace corvane::menubar
