/*
 * Checks the conversions between seconds since 1970 in UTC and two written forms: Internet
 * date-times and the colon-separated Exif form. Formatting takes a count of seconds and gives text
 * ending in Z. The two parsers go the other way and give an empty optional for text they refuse,
 * so each table pairs an input with a count or with std::nullopt.
 */
#include "platform/data/DateText.h"

#include <gtest/gtest.h>

namespace corvane::platform {
namespace {

TEST(DateText, InternetDateTimeInUtc) {
  EXPECT_EQ(internetDateTime(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(internetDateTime(1714555800), "2024-05-01T09:30:00Z");
  EXPECT_EQ(internetDateTime(951782400), "2000-02-29T00:00:00Z");
  // Times before 1970 need division that rounds down: -1 is second 86399 of day -1, not second -1
  // of day 0.
  EXPECT_EQ(internetDateTime(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(internetDateTime(253402300799), "9999-12-31T23:59:59Z");
}

// A year divisible by 100 is a leap year only when 400 divides it too, so 29 February is read in
// 2000 and refused in 1900.
TEST(DateText, ExifDateTimeIsReadStrictlyAsUtc) {
  const struct {
    const char* text;
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {"2024:05:01 09:30:00", 1714555800},
      {"1970:01:01 00:00:00", 0},
      {"1969:12:31 23:59:59", -1},
      {"2000:02:29 00:00:00", 951782400},
      {"1900:02:29 00:00:00", std::nullopt},
      {"2023:02:29 00:00:00", std::nullopt},
      {"2024:04:31 00:00:00", std::nullopt},
      {"2024:00:10 00:00:00", std::nullopt},
      {"2024:05:00 00:00:00", std::nullopt},
      {"2024:05:01 24:00:00", std::nullopt},
      {"2024:05:01 23:60:00", std::nullopt},
      {"2024:05:01 23:59:60", std::nullopt},
      {"0000:00:00 00:00:00", std::nullopt},
      {"    :  :     :  :  ", std::nullopt},
      {"2024-05-01 09:30:00", std::nullopt},
      {"2024:05:01T09:30:00", std::nullopt},
      {"2024:5:01 09:30:00", std::nullopt},
      {"2024:05:01 09:30:00 ", std::nullopt},
      {"2024:05:01 09:30", std::nullopt},
      {"+024:05:01 09:30:00", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseExifDateTime(c.text), c.seconds) << '"' << c.text << '"';
}

// The offset is subtracted to reach UTC: 09:08:09+02:00 and 02:38:09-04:30 are both 07:08:09Z, so
// the first three rows share one count.
TEST(DateText, InternetDateTimeIsReadWithItsZone) {
  const struct {
    const char* text;
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {"2024-05-06T07:08:09Z", 1714979289},
      {"2024-05-06T09:08:09+02:00", 1714979289},
      {"2024-05-06T02:38:09-04:30", 1714979289},
      {"2024-05-06T07:08:09.123Z", std::nullopt},
      {"2024-05-06T07:08:09", std::nullopt},
      {"2024-05-06T07:08:09+0200", std::nullopt},
      {"2024-05-06 07:08:09Z", std::nullopt},
      {"2024-02-30T07:08:09Z", std::nullopt},
      {"2024-05-06T24:00:00Z", std::nullopt},
      {"2024-05-06T07:08:09+24:00", std::nullopt},
      {"2024-05-06T07:08:09Zjunk", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseInternetDateTime(c.text), c.seconds) << c.text;
}

}  // namespace
}  // namespace corvane::platform
