// Byte counts and relative dates as the panel writes them, in English or
// Russian: "3.5 GB" / "3,5 ГБ", "2 hr. ago" / "2 ч назад".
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
// counts keep their sign.
std::string formatByteCount(std::int64_t bytes, ByteCountStyle style, std::string_view language);

// The date relative to now, abbreviated, in the largest whole unit that
// fits: "now" for less than a second, then seconds, minutes, hours, days,
// weeks, months (30 days), years (365 days); "... ago" or "in ...".
std::string formatRelativeDate(Date date, Date now, std::string_view language);

}  // namespace corvane::menubar
