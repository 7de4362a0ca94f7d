/*
 * Pins the exact texts for byte counts and relative dates, and the choice of the locale used for
 * numbers. formatByteCount combines a style that sets the size of a unit, a language that sets the
 * unit words, and an optional number locale that sets the decimal mark. The tables vary these
 * inputs separately and compare complete strings, so rounding, trimmed zeros and plural forms are
 * part of what is fixed here. The environment is passed in as a function, and the one test that
 * switches the process locale puts it back.
 */
#include "menubar/model/Formatting.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "menubar/model/Localization.h"

namespace corvane::menubar {
namespace {

// File style divides by 1000 and allows more decimals as units grow: none for KB, one for MB, two
// from GB up, with trailing zeros trimmed. So 1499 is "1 KB", and 1'250'000 is exactly 1.25 MB and
// goes up to "1.3 MB", where rounding halves to even would give 1.2. Rounding can also change the
// unit: 999'600 is 999.6 KB, which would round to 1000 KB, so it reads "1 MB".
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
  // No number locale is passed here, so the decimal mark follows the language: a point for "en", a
  // comma for "ru".
  for (const auto& row : rows) {
    EXPECT_EQ(formatByteCount(row.bytes, ByteCountStyle::file, "en"), row.english) << row.bytes;
    EXPECT_EQ(formatByteCount(row.bytes, ByteCountStyle::file, "ru"), row.russian) << row.bytes;
  }
}

// Memory style divides by 1024, so 1023 is still written in bytes. 2'400'000'000 / 1'073'741'824
// is about 2.235, shown as "2.24 GB". One byte short of 1 MB is 1023.999 KB, which would round to
// 1024 KB and is therefore carried into the next unit.
TEST(ByteCount, MemoryStyleUsesBinaryUnits) {
  EXPECT_EQ(formatByteCount(1023, ByteCountStyle::memory, "en"), "1023 bytes");
  EXPECT_EQ(formatByteCount(1024, ByteCountStyle::memory, "en"), "1 KB");
  EXPECT_EQ(formatByteCount(2'400'000'000, ByteCountStyle::memory, "en"), "2.24 GB");
  EXPECT_EQ(formatByteCount(7'800'000'000, ByteCountStyle::memory, "ru"), "7,26 ГБ");
  EXPECT_EQ(formatByteCount(1024 * 1024 - 1, ByteCountStyle::memory, "en"), "1 MB");
}

// Each locale trims by its own decimal mark, in both styles: no "27,00"
// and no "3,50" wherever the mark is a comma.
TEST(ByteCount, EveryLocaleTrimsByItsOwnDecimalMark) {
  struct Row {
    std::int64_t bytes;
    ByteCountStyle style;
    const char* english;
    const char* russian;
    const char* german;
    const char* french;
  };
  const auto file = ByteCountStyle::file;
  const auto memory = ByteCountStyle::memory;
  // The memory rows are exact binary sizes, such as 3'758'096'384 = 3.5 * 1024^3, so their zeros
  // must be trimmed. INT64_MAX is a hair under 8 * 1024^6 and rounds to "8 EB", while in file
  // style it is "9.22 EB".
  const Row rows[] = {
      {1, file, "1 byte", "1 байт", "1 Byte", "1 octet"},
      {512, file, "512 bytes", "512 байт", "512 Byte", "512 octets"},
      {27'000'000'000, file, "27 GB", "27 ГБ", "27 GB", "27 Go"},
      {494'000'000'000, file, "494 GB", "494 ГБ", "494 GB", "494 Go"},
      {3'500'000'000, file, "3.5 GB", "3,5 ГБ", "3,5 GB", "3,5 Go"},
      {1'250'000, file, "1.3 MB", "1,3 МБ", "1,3 MB", "1,3 Mo"},
      {1'234'567'890, file, "1.23 GB", "1,23 ГБ", "1,23 GB", "1,23 Go"},
      {2'000'000'000'000, file, "2 TB", "2 ТБ", "2 TB", "2 To"},
      {4'096, memory, "4 KB", "4 КБ", "4 KB", "4 Ko"},
      {3'758'096'384, memory, "3.5 GB", "3,5 ГБ", "3,5 GB", "3,5 Go"},
      {8'589'934'592, memory, "8 GB", "8 ГБ", "8 GB", "8 Go"},
      {1'572'864, memory, "1.5 MB", "1,5 МБ", "1,5 MB", "1,5 Mo"},
      {INT64_MAX, file, "9.22 EB", "9,22 ЭБ", "9,22 EB", "9,22 Eo"},
      {INT64_MAX, memory, "8 EB", "8 ЭБ", "8 EB", "8 Eo"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(formatByteCount(row.bytes, row.style, "en", "en_US.UTF-8"), row.english) << row.bytes;
    EXPECT_EQ(formatByteCount(row.bytes, row.style, "ru", "ru_RU.UTF-8"), row.russian) << row.bytes;
    EXPECT_EQ(formatByteCount(row.bytes, row.style, "de", "de_DE.UTF-8"), row.german) << row.bytes;
    // The "@euro" modifier after the encoding must not hide the French comma.
    EXPECT_EQ(formatByteCount(row.bytes, row.style, "fr", "fr_FR.UTF-8@euro"), row.french) << row.bytes;
  }
}

// Texts in English (no table for the user's language), numbers in the
// user's own convention; an unknown or "C" locale writes a point.
TEST(ByteCount, NumbersFollowTheNumberLocaleAndUnitsTheLanguage) {
  // The region counts as well as the language: de_AT writes a comma, but de_CH, checked below,
  // writes a point. The unit words ignore the number locale, so Russian with en_GB gives "3.5 ГБ".
  EXPECT_EQ(formatByteCount(3'500'000'000, ByteCountStyle::file, "en", "de_AT"), "3,5 GB");
  EXPECT_EQ(formatByteCount(3'500'000'000, ByteCountStyle::file, "en", "fr_CA.UTF-8"), "3,5 GB");
  EXPECT_EQ(formatByteCount(3'500'000'000, ByteCountStyle::file, "ru", "en_GB"), "3.5 ГБ");
  EXPECT_EQ(formatByteCount(3'500'000'000, ByteCountStyle::file, "en", "C.UTF-8"), "3.5 GB");
  EXPECT_EQ(formatByteCount(3'500'000'000, ByteCountStyle::file, "en", "POSIX"), "3.5 GB");
  EXPECT_EQ(formatByteCount(3'500'000'000, ByteCountStyle::file, "en", "xx_YY"), "3.5 GB");
  EXPECT_EQ(formatByteCount(3'500'000'000, ByteCountStyle::file, "ru"), "3,5 ГБ");
  EXPECT_EQ(decimalMark("de_CH"), ".");
  EXPECT_EQ(decimalMark("pt_BR.UTF-8"), ",");
}

// The process locale (which the Qt application sets from the
// environment) changes nothing: the digits never come from the C library.
TEST(ByteCount, IgnoresTheProcessLocale) {
  // Copied into a string because a later setlocale call may overwrite the buffer behind the
  // returned pointer.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  // The || in the loop stops trying names after the first success, so the first installed comma
  // locale stays in force for the checks below.
  bool switched = false;
  for (const char* name : {"ru_RU.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"})
    switched = switched || std::setlocale(LC_NUMERIC, name) != nullptr;
  // Skipping here needs no restore: a setlocale call that returns null leaves the locale
  // unchanged.
  if (!switched) GTEST_SKIP() << "no comma locale is installed on this machine";
  EXPECT_EQ(formatByteCount(27'000'000'000, ByteCountStyle::file, "ru", "ru_RU"), "27 ГБ");
  EXPECT_EQ(formatByteCount(3'500'000'000, ByteCountStyle::file, "en"), "3.5 GB");
  // The locale belongs to the whole process, so tests that run later would otherwise inherit the
  // comma locale.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

// LC_ALL comes before LC_NUMERIC, which comes before LANG, and an empty value counts as unset. "C"
// is different: it is a set value and ends the search, so LC_NUMERIC=C with a German LANG gives an
// empty result and not de_DE.
TEST(NumberLocale, ComesFromTheFirstSetLocaleVariable) {
  struct Row {
    const char* lcAll;
    const char* lcNumeric;
    const char* lang;
    const char* expected;
  };
  const Row rows[] = {
      {nullptr, nullptr, "de_DE.UTF-8", "de_DE.UTF-8"},
      {nullptr, "fr_FR.UTF-8", "en_US.UTF-8", "fr_FR.UTF-8"},
      {"ru_RU.UTF-8", "fr_FR.UTF-8", "en_US.UTF-8", "ru_RU.UTF-8"},
      {"", "", "de_DE", "de_DE"},
      {nullptr, "C", "de_DE.UTF-8", ""},
      {nullptr, nullptr, "C.UTF-8", ""},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const auto& row : rows) {
    // Stands in for the C function of the same name and answers from the current row; other
    // variable names read as unset.
    const auto getenv = [&](const char* name) -> const char* {
      const std::string_view n(name);
      if (n == "LC_ALL") return row.lcAll;
      if (n == "LC_NUMERIC") return row.lcNumeric;
      if (n == "LANG") return row.lang;
      return nullptr;
    };
    EXPECT_EQ(numberLocaleFromEnvironment(getenv), row.expected) << (row.lang ? row.lang : "-");
  }
}

// The largest unit that fits at least once is used, and its count is cut down, not rounded up. For
// example, -8640 s is 2.4 hours and reads "2 hr. ago", 9 days (-777'600 s) read "1 wk. ago", and
// 800 days are about 2.19 years and read "2 yr. ago". Less than a second counts as "now", and a
// positive offset switches to the "in ..." form.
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
