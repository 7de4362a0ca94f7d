#include "menubar/model/DiskMetrics.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace corvane::menubar {
namespace {

TEST(DiskMetrics, CombinesFreeSizeAndImportantUsageCapacity) {
  struct Row {
    VolumeAttributes attributes;
    HelperDiskMetrics expected;
  };
  const Row rows[] = {
      // No capacity: free is the plain free size, capped at the size.
      {{1000, 300, std::nullopt}, {1000, 700, 300, 0}},
      {{1000, 1500, std::nullopt}, {1000, 0, 1000, 0}},
      // A capacity above the free size counts purgeable space as free.
      {{1000, 300, 450}, {1000, 550, 450, 150}},
      // A capacity below the free size: the free size wins.
      {{1000, 300, 100}, {1000, 700, 300, 0}},
      // A capacity above the volume: everything free.
      {{1000, 300, 5000}, {1000, 0, 1000, 700}},
      // Missing or negative attributes count as zero.
      {{std::nullopt, std::nullopt, std::nullopt}, {0, 0, 0, 0}},
      {{-5, -7, std::nullopt}, {0, 0, 0, 0}},
      {{1000, std::nullopt, 200}, {1000, 800, 200, 200}},
  };
  for (const auto& row : rows) {
    const auto metrics = diskMetricsFrom(row.attributes);
    EXPECT_EQ(metrics, row.expected);
    EXPECT_GE(metrics.free, 0);
    EXPECT_LE(metrics.free, metrics.total);
    EXPECT_EQ(metrics.used, metrics.total - metrics.free);
    EXPECT_GE(metrics.purgeable, 0);
  }
}

class FailingReader final : public VolumeReader {
 public:
  platform::Result<VolumeAttributes, int> read(const std::string&) const override { return EACCES; }
};

TEST(DiskMetrics, AFailedReadIsAnErrorAndZerosForTheHomeVolume) {
  FailingReader reader;
  const auto result = readDiskMetrics("/home/x", reader);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), EACCES);
  EXPECT_EQ(diskMetricsForHomeVolume("/home/x", reader), HelperDiskMetrics{});
}

TEST(DiskMetrics, StatvfsDescribesARealVolume) {
  StatvfsVolumeReader reader;
  const auto result = readDiskMetrics("/", reader);
  ASSERT_TRUE(result);
  EXPECT_GT(result->total, 0);
  EXPECT_EQ(result->purgeable, 0);
  const auto missing = readDiskMetrics("/no/such/folder/anywhere", reader);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), ENOENT);
}

}  // namespace
}  // namespace corvane::menubar
