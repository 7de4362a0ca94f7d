/*
 * Converts between seconds since 1970 and two fixed-width date texts. Both parsers check length
 * and separators first, then read the fields with digits and let secondsFor refuse dates that
 * cannot exist; the internet form finally applies its zone. Formatting goes the other way,
 * splitting the seconds into a day number and a second of that day.
 */
#include "platform/data/DateText.h"

#include <chrono>
#include <cstdio>

namespace corvane::platform {

namespace {

using namespace std::chrono;

constexpr std::int64_t kSecondsPerDay = 86400;

// Rounds down where plain division rounds towards zero, for a positive divisor. For -1 and 86400
// the quotient is 0 with remainder -1, so the result is -1: one second before 1970 belongs to the
// day before, not to 1 January.
std::int64_t floorDiv(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// Digits at [from, from + count) as a number; none when any is not 0-9.
std::optional<int> digits(std::string_view text, std::size_t from, std::size_t count) {
  int value = 0;
  // There is no bounds check here: callers test the length of the text first. Fields have at most
  // four digits, so the value cannot overflow.
  for (std::size_t i = from; i < from + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Seconds since 1970 for a UTC calendar date and time; none when it cannot exist.
std::optional<std::int64_t> secondsFor(int yearValue, int monthValue, int dayValue, int hour, int minute,
                                       int second) {
  // Lower limits are not tested for the time because digits never gives a negative number. Month
  // and day are left to date.ok(), which knows month lengths and leap years: 2023-02-29 is
  // refused, 2024-02-29 accepted.
  if (yearValue < 1 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const year_month_day date{year{yearValue}, month{static_cast<unsigned>(monthValue)},
                            day{static_cast<unsigned>(dayValue)}};
  if (!date.ok()) return std::nullopt;
  const std::int64_t dayNumber = sys_days{date}.time_since_epoch().count();
  return dayNumber * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

}  // namespace

std::string internetDateTime(std::int64_t secondsSince1970) {
  const std::int64_t dayNumber = floorDiv(secondsSince1970, kSecondsPerDay);
  // Always 0 to 86399, also before 1970: for -1 it is -1 + 86400 = 86399, which prints as
  // 1969-12-31T23:59:59Z.
  const std::int64_t secondOfDay = secondsSince1970 - dayNumber * kSecondsPerDay;
  const year_month_day date{sys_days{days{dayNumber}}};
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                static_cast<int>(secondOfDay % 60));
  return text;
}

std::optional<std::int64_t> parseExifDateTime(std::string_view text) {
  // yyyy:MM:dd HH:mm:ss
  if (text.size() != 19 || text[4] != ':' || text[7] != ':' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  const auto yearValue = digits(text, 0, 4), monthValue = digits(text, 5, 2), dayValue = digits(text, 8, 2);
  const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  if (!yearValue || !monthValue || !dayValue || !hour || !minute || !second) return std::nullopt;
  return secondsFor(*yearValue, *monthValue, *dayValue, *hour, *minute, *second);
}

// At least 20 characters means 19 for date and time and one or more for the zone, so the fixed
// indexes below are in range.
std::optional<std::int64_t> parseInternetDateTime(std::string_view text) {
  // yyyy-MM-ddTHH:mm:ss then Z or ±HH:mm
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  const auto yearValue = digits(text, 0, 4), monthValue = digits(text, 5, 2), dayValue = digits(text, 8, 2);
  const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  if (!yearValue || !monthValue || !dayValue || !hour || !minute || !second) return std::nullopt;
  // Computed as if the fields were UTC; the zone corrects it below.
  const auto local = secondsFor(*yearValue, *monthValue, *dayValue, *hour, *minute, *second);
  if (!local) return std::nullopt;

  const std::string_view zone = text.substr(19);
  if (zone == "Z") return *local;
  if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
  const auto zoneHours = digits(zone, 1, 2), zoneMinutes = digits(zone, 4, 2);
  if (!zoneHours || !zoneMinutes || *zoneHours > 23 || *zoneMinutes > 59) return std::nullopt;
  const std::int64_t offset = *zoneHours * 3600 + *zoneMinutes * 60;
  // A zone ahead of UTC shows a later clock, so its offset is taken away:
  // "1970-01-01T02:00:00+02:00" gives 7200 - 7200 = 0.
  return zone[0] == '+' ? *local - offset : *local + offset;
}

}  // namespace corvane::platform
