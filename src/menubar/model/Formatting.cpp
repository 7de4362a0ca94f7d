#include "menubar/model/Formatting.h"

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>

#include <array>
#include <charconv>
#include <cmath>
#include <set>

#include "menubar/model/Localization.h"

namespace corvane::menubar {

namespace {

bool isRussian(std::string_view language) { return language == "ru"; }

// The language part of a locale name: "fr_FR.UTF-8@euro" -> "fr".
std::string_view languageOf(std::string_view locale) {
  return locale.substr(0, locale.find_first_of("_-.@"));
}

struct ByteUnits {
  std::array<const char*, 6> units;  // KB to EB
  const char* (*byteWord)(std::int64_t count);
};

const ByteUnits& unitsFor(std::string_view language) {
  static const ByteUnits english{{"KB", "MB", "GB", "TB", "PB", "EB"}, [](std::int64_t count) {
                                   return pluralCategory("en", count) == PluralCategory::one ? "byte" : "bytes";
                                 }};
  static const ByteUnits russian{{"КБ", "МБ", "ГБ", "ТБ", "ПБ", "ЭБ"}, [](std::int64_t count) {
                                   return pluralCategory("ru", count) == PluralCategory::few ? "байта" : "байт";
                                 }};
  static const ByteUnits german{{"KB", "MB", "GB", "TB", "PB", "EB"}, [](std::int64_t) { return "Byte"; }};
  // French counts 0 and 1 as singular.
  static const ByteUnits french{{"Ko", "Mo", "Go", "To", "Po", "Eo"},
                                [](std::int64_t count) { return count < 2 ? "octet" : "octets"; }};
  if (language == "ru") return russian;
  if (language == "de") return german;
  if (language == "fr") return french;
  return english;
}

// Rounds to the given decimals and drops trailing zeros, written with the
// locale's decimal mark. The digits come from std::to_chars, which never
// looks at the process locale (the C library's printf does: after
// setlocale a Russian locale writes "27,00" and a search for "." finds
// nothing to trim).
std::string decimalText(double value, int decimals, const std::string& mark) {
  // Halves round away from zero ("1.25" -> "1.3"), not to even.
  const double factor = std::pow(10.0, decimals);
  const double rounded = std::round(value * factor) / factor;
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, decimals);
  std::string text(buffer, result.ec == std::errc() ? result.ptr : buffer);
  if (const auto point = text.find('.'); point != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') {
      text.pop_back();
    } else {
      text.replace(point, 1, mark);
    }
  }
  return text;
}

bool knowsLanguage(const char* language) {
  static const std::set<std::string> known = [] {
    std::set<std::string> languages;
    int32_t count = 0;
    const icu::Locale* available = icu::Locale::getAvailableLocales(count);
    for (int32_t i = 0; i < count; ++i) languages.insert(available[i].getLanguage());
    return languages;
  }();
  return language != nullptr && known.contains(language);
}

}  // namespace

std::string decimalMark(std::string_view locale) {
  // "ru_RU.UTF-8@euro" -> "ru_RU"; ICU reads the rest of the name itself.
  const std::string name(locale.substr(0, locale.find_first_of(".@")));
  if (name.empty() || name == "C" || name == "POSIX") return ".";
  // One locale at a time is asked for, over and over: keep the last answer.
  thread_local std::string cachedName;
  thread_local std::string cachedMark;
  if (!cachedMark.empty() && cachedName == name) return cachedMark;
  // ICU answers a locale it does not know with its default one, which
  // comes from the environment; only a known language is asked for.
  const icu::Locale latin((name + "@numbers=latn").c_str());
  std::string mark = ".";
  if (knowsLanguage(latin.getLanguage())) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::DecimalFormatSymbols symbols(latin, status);
    std::string found;
    if (U_SUCCESS(status))
      symbols.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol).toUTF8String(found);
    if (!found.empty()) mark = found;
  }
  cachedName = name;
  cachedMark = mark;
  return mark;
}

std::string formatByteCount(std::int64_t bytes, ByteCountStyle style, std::string_view language,
                            std::string_view numberLocale) {
  static constexpr std::array<int, 6> kDecimals{0, 1, 2, 2, 2, 2};
  const ByteUnits& words = unitsFor(languageOf(language));
  const double base = style == ByteCountStyle::file ? 1000.0 : 1024.0;
  const bool negative = bytes < 0;
  const double magnitude = std::fabs(static_cast<double>(bytes));
  const std::string sign = negative ? "-" : "";
  if (magnitude < base) {
    const std::int64_t whole = static_cast<std::int64_t>(magnitude);
    return sign + std::to_string(whole) + " " + words.byteWord(whole);
  }
  double value = magnitude / base;
  std::size_t unit = 0;
  for (;;) {
    // Move up a unit when rounding would show 1000 (or 1024) of this one.
    const double factor = std::pow(10.0, kDecimals[unit]);
    const double rounded = std::round(value * factor) / factor;
    if (rounded >= base && unit + 1 < words.units.size()) {
      value /= base;
      ++unit;
      continue;
    }
    break;
  }
  const std::string mark = decimalMark(numberLocale.empty() ? language : numberLocale);
  return sign + decimalText(value, kDecimals[unit], mark) + " " + words.units[unit];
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
