#include "menubar/model/Formatting.h"

#include <gtest/gtest.h>

namespace corvane::menubar {
namespace {

TEST(ByteCount, FileStyleUsesDecimalUnits) {
  struct Row {
    std::int64_t bytes;
    const char* english;
    const char* russian;
  };
  const Row rows[] = {
      {0, "0 bytes", "0 байт"},
      {1, "1 byte", "1 байт"},
      {2, "2 bytes", "2 байта"},
      {5, "5 bytes", "5 байт"},
      {999, "999 bytes", "999 байт"},
      {1000, "1 KB", "1 КБ"},
      {1499, "1 KB", "1 КБ"},
      {999'600, "1 MB", "1 МБ"},
      {1'250'000, "1.3 MB", "1,3 МБ"},
      {3'500'000'000, "3.5 GB", "3,5 ГБ"},
      {27'000'000'000, "27 GB", "27 ГБ"},
      {142'000'000'000, "142 GB", "142 ГБ"},
      {494'000'000'000, "494 GB", "494 ГБ"},
      {1'234'567'890, "1.23 GB", "1,23 ГБ"},
      {2'000'000'000'000, "2 TB", "2 ТБ"},
      {INT64_MAX, "9.22 EB", "9,22 ЭБ"},
      {-1'500'000, "-1.5 MB", "-1,5 МБ"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(formatByteCount(row.bytes, ByteCountStyle::file, "en"), row.english) << row.bytes;
    EXPECT_EQ(formatByteCount(row.bytes, ByteCountStyle::file, "ru"), row.russian) << row.bytes;
  }
}

TEST(ByteCount, MemoryStyleUsesBinaryUnits) {
  EXPECT_EQ(formatByteCount(1023, ByteCountStyle::memory, "en"), "1023 bytes");
  EXPECT_EQ(formatByteCount(1024, ByteCountStyle::memory, "en"), "1 KB");
  EXPECT_EQ(formatByteCount(2'400'000'000, ByteCountStyle::memory, "en"), "2.24 GB");
  EXPECT_EQ(formatByteCount(7'800'000'000, ByteCountStyle::memory, "ru"), "7,26 ГБ");
  EXPECT_EQ(formatByteCount(1024 * 1024 - 1, ByteCountStyle::memory, "en"), "1 MB");
}

TEST(RelativeDate, UsesTheLargestWholeUnit) {
  const Date now = dateFromSecondsSince1970(1'700'000'000);
  struct Row {
    double offset;  // seconds from now
    const char* english;
    const char* russian;
  };
  const Row rows[] = {
      {0, "now", "сейчас"},
      {-0.5, "now", "сейчас"},
      {-45, "45 sec. ago", "45 с назад"},
      {-120, "2 min. ago", "2 мин назад"},
      {-8640, "2 hr. ago", "2 ч назад"},
      {-86400, "1 day ago", "1 дн. назад"},
      {-777'600, "1 wk. ago", "1 нед. назад"},
      {-3 * 86400, "3 days ago", "3 дн. назад"},
      {-40 * 86400, "1 mo. ago", "1 мес. назад"},
      {-800 * 86400, "2 yr. ago", "2 г. назад"},
      {3600, "in 1 hr.", "через 1 ч"},
  };
  for (const auto& row : rows) {
    const Date date = now + Seconds(row.offset);
    EXPECT_EQ(formatRelativeDate(date, now, "en"), row.english) << row.offset;
    EXPECT_EQ(formatRelativeDate(date, now, "ru"), row.russian) << row.offset;
  }
}

}  // namespace
}  // namespace corvane::menubar
