/*
 * Pins down which texts parseVersionComponents turns into numbers and which it refuses, through a
 * table of texts and a check of the length limit.
 */
#include "common/VersionComponents.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::common {
namespace {

using Parts = std::vector<std::int64_t>;

struct Row {
  std::string text;
  std::optional<Parts> expected;
};

TEST(ParseVersionComponents, AcceptsOnlyDotSeparatedAsciiDigitRuns) {
  // Trailing zero parts are dropped, so "1.0.0" gives {1}, yet "0.0" keeps a single 0 and "10.0.1"
  // its inner one. 9223372036854775807 is the largest std::int64_t; one more is refused instead of
  // wrapping.
  const Row rows[] = {
      {"1.2.3", Parts{1, 2, 3}},
      {"1.0.0", Parts{1}},
      {"2.10", Parts{2, 10}},
      {"007.010", Parts{7, 10}},
      {"0", Parts{0}},
      {"0.0", Parts{0}},
      {"10.0.1", Parts{10, 0, 1}},
      {"9223372036854775807", Parts{9223372036854775807}},
      {"", std::nullopt},
      {".", std::nullopt},
      {"1.", std::nullopt},
      {".1", std::nullopt},
      {"1..2", std::nullopt},
      {"1.2a", std::nullopt},
      {"v1.2", std::nullopt},
      {"-1.2", std::nullopt},
      {"+1.2", std::nullopt},
      {" 1.2", std::nullopt},
      {"1.\xD9\xA3", std::nullopt},  // ARABIC-INDIC DIGIT THREE
      {"9223372036854775808", std::nullopt},
      {"12345678901234567890", std::nullopt},
  };
  for (const auto& row : rows)
    EXPECT_EQ(parseVersionComponents(row.text), row.expected) << "text: \"" << row.text << "\"";
}

TEST(ParseVersionComponents, LimitsTheTextTo32Bytes) {
  // Fifteen "1." pairs and "11" make 32 bytes. One more "1" only turns the last part into 111, so
  // length alone can refuse it.
  const std::string exactly32 = "1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.11";
  ASSERT_EQ(exactly32.size(), 32u);
  EXPECT_TRUE(parseVersionComponents(exactly32).has_value());
  EXPECT_FALSE(parseVersionComponents(exactly32 + "1").has_value());
}

}  // namespace
}  // namespace corvane::common
