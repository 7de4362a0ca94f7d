/*
 * Checks the parsers for the kernel's memory pressure and meminfo texts on fixed strings, without
 * reading the running kernel.
 */
#include "platform/runtime/KernelMemory.h"

#include <gtest/gtest.h>

namespace corvane::platform {
namespace {

TEST(KernelMemory, ParsesOnlyWellFormedPressureAverages) {
  const auto stall = parsePressureStall("some avg10=1.50 avg60=0 avg300=0 total=3\nfull avg10=0.25 avg60=0 avg300=0 total=1\n");
  ASSERT_TRUE(stall);
  EXPECT_DOUBLE_EQ(stall->someAvg10, 1.5);
  EXPECT_DOUBLE_EQ(stall->fullAvg10, 0.25);
  // Older kernels have no "full" line for memory in some configurations.
  EXPECT_TRUE(parsePressureStall("some avg10=1.00 avg60=0 avg300=0 total=3\n"));
  EXPECT_FALSE(parsePressureStall(""));
  EXPECT_FALSE(parsePressureStall("some avg10=x avg60=0\n"));
  // The "some" line is required, while a missing "full" line is accepted above.
  EXPECT_FALSE(parsePressureStall("full avg10=1.00\n"));
}

TEST(KernelMemory, ParsesKilobyteMemInfoFieldsAndSkipsOddLines) {
  // Only numbers in kB count, and they come back in bytes: 100 kB is 100 * 1024 = 102400. A bad
  // number or another unit leaves just that field empty.
  const auto info = parseMemInfo("MemTotal: 100 kB\nMemAvailable:\t 4 kB\nSwapTotal: x kB\nSwapFree: 3 MB\nnoise\n");
  EXPECT_EQ(info.memTotal, 102400);
  EXPECT_EQ(info.memAvailable, 4096);
  EXPECT_FALSE(info.swapTotal);
  EXPECT_FALSE(info.swapFree);
}

}  // namespace
}  // namespace corvane::platform
