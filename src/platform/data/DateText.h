// Dates as text: the internet date-time form the wire uses and the EXIF
// capture-date form that cameras write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

// "yyyy-MM-ddTHH:mm:ssZ" in UTC for whole seconds since 1970.
std::string internetDateTime(std::int64_t secondsSince1970);

// Seconds since 1970 for an internet date-time "yyyy-MM-ddTHH:mm:ss" with a
// zone of "Z" or "+HH:mm"/"-HH:mm". Fractional seconds are not this form and
// give none, as does a date or time that cannot exist.
std::optional<std::int64_t> parseInternetDateTime(std::string_view text);

// Seconds since 1970 for an EXIF date "yyyy:MM:dd HH:mm:ss" read as UTC.
// Strict: exactly that shape with two-digit fields and a four-digit year of
// at least 1; a date or time that cannot exist (month 13, 30 February, hour
// 24, second 60) gives none.
std::optional<std::int64_t> parseExifDateTime(std::string_view text);

}  // namespace corvane::platform
