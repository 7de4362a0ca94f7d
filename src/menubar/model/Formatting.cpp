#include "menubar/model/Formatting.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "menubar/model/Localization.h"

namespace corvane::menubar {

namespace {

bool isRussian(std::string_view language) { return language == "ru"; }

// Rounds to the given decimals and drops trailing zeros; the decimal mark
// of the language.
std::string decimalText(double value, int decimals, std::string_view language) {
  // Halves round away from zero ("1.25" -> "1.3"), not to even as printf does.
  const double factor = std::pow(10.0, decimals);
  const double rounded = std::round(value * factor) / factor;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, rounded);
  std::string text(buffer);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (isRussian(language))
    for (char& c : text)
      if (c == '.') c = ',';
  return text;
}

std::string byteWord(std::int64_t count, std::string_view language) {
  if (isRussian(language)) {
    switch (pluralCategory("ru", count)) {
      case PluralCategory::one: return "байт";
      case PluralCategory::few: return "байта";
      default: return "байт";
    }
  }
  return pluralCategory("en", count) == PluralCategory::one ? "byte" : "bytes";
}

}  // namespace

std::string formatByteCount(std::int64_t bytes, ByteCountStyle style, std::string_view language) {
  static constexpr std::array<const char*, 6> kEnglish{"KB", "MB", "GB", "TB", "PB", "EB"};
  static constexpr std::array<const char*, 6> kRussian{"КБ", "МБ", "ГБ", "ТБ", "ПБ", "ЭБ"};
  static constexpr std::array<int, 6> kDecimals{0, 1, 2, 2, 2, 2};
  const double base = style == ByteCountStyle::file ? 1000.0 : 1024.0;
  const bool negative = bytes < 0;
  const double magnitude = std::fabs(static_cast<double>(bytes));
  const std::string sign = negative ? "-" : "";
  if (magnitude < base) {
    const std::int64_t whole = static_cast<std::int64_t>(magnitude);
    return sign + std::to_string(whole) + " " + byteWord(whole, language);
  }
  double value = magnitude / base;
  std::size_t unit = 0;
  for (;;) {
    // Move up a unit when rounding would show 1000 (or 1024) of this one.
    const double factor = std::pow(10.0, kDecimals[unit]);
    const double rounded = std::round(value * factor) / factor;
    if (rounded >= base && unit + 1 < kEnglish.size()) {
      value /= base;
      ++unit;
      continue;
    }
    break;
  }
  const auto& units = isRussian(language) ? kRussian : kEnglish;
  return sign + decimalText(value, kDecimals[unit], language) + " " + units[unit];
}

std::string formatRelativeDate(Date date, Date now, std::string_view language) {
  const double delta = (date - now).count();
  const bool past = delta < 0;
  const double seconds = std::fabs(delta);
  const bool ru = isRussian(language);
  if (seconds < 1.0) return ru ? "сейчас" : "now";

  struct Unit {
    double seconds;
    const char* englishOne;
    const char* englishMany;
    const char* russian;
  };
  static constexpr std::array<Unit, 7> kUnits{{
      {365.0 * 86400, "yr.", "yr.", "г."},
      {30.0 * 86400, "mo.", "mo.", "мес."},
      {7.0 * 86400, "wk.", "wk.", "нед."},
      {86400, "day", "days", "дн."},
      {3600, "hr.", "hr.", "ч"},
      {60, "min.", "min.", "мин"},
      {1, "sec.", "sec.", "с"},
  }};
  for (const auto& unit : kUnits) {
    if (seconds < unit.seconds) continue;
    const double count = std::floor(seconds / unit.seconds);
    const std::int64_t n = count >= 9.2e18 ? INT64_MAX : static_cast<std::int64_t>(count);
    const std::string number = std::to_string(n);
    if (ru) return past ? number + " " + unit.russian + " назад" : "через " + number + " " + unit.russian;
    const char* word = n == 1 ? unit.englishOne : unit.englishMany;
    return past ? number + " " + word + " ago" : "in " + number + " " + word;
  }
  return ru ? "сейчас" : "now";
}

}  // namespace corvane::menubar
