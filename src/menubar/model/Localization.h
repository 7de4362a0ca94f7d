// The tray application's texts: one table per language, looked up by key,
// with plural forms chosen by count and formats filled by our own
// substitution (never printf).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::menubar {

// Languages we ship tables for; English is the base and the fallback.
inline constexpr std::string_view kBaseLanguage = "en";

enum class PluralCategory { one, few, many, other };

// The CLDR cardinal category of an integer in the language ("en" or "ru";
// any other language uses the English rule).
PluralCategory pluralCategory(std::string_view language, std::int64_t n);

using FormatArgument = std::variant<std::string, std::int64_t>;

// Fills "%@" (text), "%lld"/"%d" (integer), their positional forms "%1$@",
// "%2$lld", and "%%". A placeholder with no argument, or one whose argument
// has the other kind, is kept as written; unknown sequences are kept as
// written. Arguments are inserted as plain data and never interpreted.
std::string formatText(std::string_view format, const std::vector<FormatArgument>& arguments);

// One language's table. An entry is a text, or plural forms keyed by
// category ("one", "few", "many", "other") chosen by the first integer
// argument of the lookup.
class StringTable {
 public:
  struct Entry {
    std::string text;                                 // used when forms is empty
    std::map<PluralCategory, std::string> forms;      // plural forms
  };

  // Parses a JSON object of key -> text or key -> {category: text}. None
  // when the text is not such an object.
  static std::optional<StringTable> parse(std::string_view json, std::string language);

  const std::string& language() const { return language_; }
  const Entry* find(std::string_view key) const;
  std::vector<std::string> keys() const;

 private:
  std::string language_;
  std::map<std::string, Entry, std::less<>> entries_;
};

// The texts the interface shows: the chosen table, then the base table,
// then the key itself.
class Localizer {
 public:
  // `numberLocale`: the user's locale for numbers ("de_DE.UTF-8"); empty
  // when the numbers follow the language of the texts.
  Localizer(std::optional<StringTable> chosen, std::optional<StringTable> base, std::string numberLocale = {});

  // The language whose table answers first ("en" without any table).
  std::string language() const;
  // The locale whose decimal mark the numbers take.
  std::string numberLocale() const { return numberLocale_.empty() ? language() : numberLocale_; }
  std::string text(std::string_view key) const;
  std::string format(std::string_view key, const std::vector<FormatArgument>& arguments) const;

 private:
  std::optional<std::string> lookup(std::string_view key,
                                    const std::vector<FormatArgument>& arguments) const;
  std::optional<StringTable> chosen_;
  std::optional<StringTable> base_;
  std::string numberLocale_;
};

// The user's preferred languages from the environment, most preferred
// first: $LANGUAGE (a colon list), then $LC_ALL, $LC_MESSAGES, $LANG; the
// language codes only ("ru_RU.UTF-8" -> "ru"), "C" and "POSIX" skipped.
std::vector<std::string> preferredLanguages(
    const std::function<const char*(const char*)>& getenv);

// The locale numbers are written in: $LC_ALL, $LC_NUMERIC, then $LANG, the
// first one set; empty for none, "C" or "POSIX".
std::string numberLocaleFromEnvironment(const std::function<const char*(const char*)>& getenv);

// The first preferred language we have a table for, else the base language.
std::string chooseLanguage(const std::vector<std::string>& preferred,
                           const std::vector<std::string>& available);

}  // namespace corvane::menubar
