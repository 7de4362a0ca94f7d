// Byte counts and relative dates as the panel writes them: "3.5 GB",
// "3,5 ГБ", "3,5 GB" (German), "3,5 Go" (French); "2 hr. ago" / "2 ч назад".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "menubar/model/Date.h"

namespace corvane::menubar {

enum class ByteCountStyle {
  file,    // decimal units (1 KB = 1000 bytes): disk figures
  memory,  // binary units (1 KB = 1024 bytes): footprints, swap, freed memory
};

// Whole bytes below one kilobyte ("512 bytes"), then KB without decimals,
// MB with one, GB and above with two, trailing zeros dropped. Negative
// counts keep their sign. The unit words follow `language` (English,
// Russian, German and French; English for any other), the decimal mark
// follows `numberLocale` ("de_DE", "fr_FR.UTF-8", ...; empty: the
// language's own). Digits are always ASCII and never grouped, so a count
// is one unbreakable word.
std::string formatByteCount(std::int64_t bytes, ByteCountStyle style, std::string_view language,
                            std::string_view numberLocale = {});

// The decimal mark of a locale ("." for "en", "," for "ru_RU.UTF-8");
// "." for "C", "POSIX", an empty or an unknown name.
std::string decimalMark(std::string_view locale);

// The date relative to now, abbreviated, in the largest whole unit that
// fits: "now" for less than a second, then seconds, minutes, hours, days,
// weeks, months (30 days), years (365 days); "... ago" or "in ...".
std::string formatRelativeDate(Date date, Date now, std::string_view language);

}  // namespace corvane::menubar
