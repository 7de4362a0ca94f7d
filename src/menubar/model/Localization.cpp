/*
 * Turns a key and its arguments into the words shown. A table is parsed from JSON, the localizer
 * tries the chosen table and then the base table, a plural form is picked by the first integer
 * argument, and the placeholders in the result are filled in. Separate helpers read environment
 * variables to decide which language to choose and which locale the numbers follow. Bad input
 * comes back as an empty optional, the untouched characters or the key itself, so a caller still
 * has something to show.
 */
#include "menubar/model/Localization.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace corvane::menubar {

PluralCategory pluralCategory(std::string_view language, std::int64_t n) {
  // The magnitude decides; unsigned avoids overflow at the 64-bit minimum.
  const std::uint64_t v = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  if (language == "ru") {
    // The last two digits override the last one for 11 to 14: 21 is one but 11 is many, 22 is few
    // but 12 and 112 are many. Zero is many too.
    const auto mod10 = v % 10;
    const auto mod100 = v % 100;
    if (mod10 == 1 && mod100 != 11) return PluralCategory::one;
    if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14)) return PluralCategory::few;
    return PluralCategory::many;
  }
  // Both 1 and -1 give one, since the sign is already gone; 0 gives other.
  return v == 1 ? PluralCategory::one : PluralCategory::other;
}

namespace {

// One placeholder at format[0] == '%': its length and what it asks for.
struct Placeholder {
  std::size_t length = 0;
  bool isText = false;
  std::optional<std::size_t> position;  // 1-based, when written positionally
};

// The caller guarantees that rest begins with '%', so reading starts at index 1. For "%2$lld" the
// digits end at index 2, the tail starts at 3, and the result is position 2 with length 6.
std::optional<Placeholder> readPlaceholder(std::string_view rest) {
  std::size_t i = 1;
  Placeholder p;
  // Optional "<digits>$".
  std::size_t digitsEnd = i;
  while (digitsEnd < rest.size() && rest[digitsEnd] >= '0' && rest[digitsEnd] <= '9') ++digitsEnd;
  // Digits without a '$' are not skipped, so "%5d" leaves the tail at "5d", matches no kind and is
  // refused.
  if (digitsEnd > i && digitsEnd < rest.size() && rest[digitsEnd] == '$') {
    std::size_t position = 0;
    const auto [end, error] = std::from_chars(rest.data() + i, rest.data() + digitsEnd, position);
    // Position 0 must be refused because formatText subtracts 1 from it, and a number too large
    // for size_t arrives here as an error.
    if (error != std::errc() || end != rest.data() + digitsEnd || position == 0) return std::nullopt;
    p.position = position;
    i = digitsEnd + 1;
  }
  const std::string_view tail = rest.substr(i);
  // Just the start of the tail is compared, so "%days" reads as "%d" followed by the plain text
  // "ays".
  if (tail.starts_with("@")) {
    p.isText = true;
    p.length = i + 1;
  } else if (tail.starts_with("lld")) {
    p.length = i + 3;
  } else if (tail.starts_with("ld")) {
    p.length = i + 2;
  } else if (tail.starts_with("d")) {
    p.length = i + 1;
  } else {
    return std::nullopt;
  }
  return p;
}

// Texts are skipped over: the arguments "Mail", 3 give the count 3.
std::optional<std::int64_t> firstInteger(const std::vector<FormatArgument>& arguments) {
  for (const auto& argument : arguments)
    if (const auto* n = std::get_if<std::int64_t>(&argument)) return *n;
  return std::nullopt;
}

std::optional<PluralCategory> categoryNamed(std::string_view name) {
  if (name == "one") return PluralCategory::one;
  if (name == "few") return PluralCategory::few;
  if (name == "many") return PluralCategory::many;
  if (name == "other") return PluralCategory::other;
  return std::nullopt;
}

}  // namespace

// Works in one pass from left to right and does not scan its output again, so an argument that
// itself contains "%@" comes out unchanged.
std::string formatText(std::string_view format, const std::vector<FormatArgument>& arguments) {
  std::string out;
  out.reserve(format.size() + 16);
  std::size_t nextSequential = 0;
  std::size_t i = 0;
  while (i < format.size()) {
    const auto percent = format.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, percent - i));
    const std::string_view rest = format.substr(percent);
    if (rest.starts_with("%%")) {
      out.push_back('%');
      i = percent + 2;
      continue;
    }
    const auto placeholder = readPlaceholder(rest);
    if (!placeholder) {
      // Copies just the percent sign and resumes right after it, so "50% off" passes through
      // whole, as does a '%' at the very end.
      out.push_back('%');
      i = percent + 1;
      continue;
    }
    // A positional placeholder does not advance the sequential counter: "%2$@ %@" with the
    // arguments a, b gives "b a".
    const std::size_t index = placeholder->position ? *placeholder->position - 1 : nextSequential++;
    const std::string_view written = rest.substr(0, placeholder->length);
    i = percent + placeholder->length;
    // The sequential counter has already moved on here, so "%@ %@" with the one argument a gives
    // "a %@".
    if (index >= arguments.size()) {
      out.append(written);
      continue;
    }
    const auto& argument = arguments[index];
    if (placeholder->isText) {
      if (const auto* text = std::get_if<std::string>(&argument))
        out.append(*text);
      else
        out.append(written);
    } else {
      if (const auto* n = std::get_if<std::int64_t>(&argument))
        out.append(std::to_string(*n));
      else
        out.append(written);
    }
  }
  return out;
}

std::optional<StringTable> StringTable::parse(std::string_view json, std::string language) {
  // With exceptions off, malformed JSON yields a discarded value, which is not an object, so the
  // next check covers it too.
  const auto document = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::nullopt;
  StringTable table;
  table.language_ = std::move(language);
  for (const auto& [key, value] : document.items()) {
    Entry entry;
    if (value.is_string()) {
      entry.text = value.get<std::string>();
    } else if (value.is_object()) {
      for (const auto& [name, form] : value.items()) {
        const auto category = categoryNamed(name);
        // One unknown category or non-text form rejects the whole table, not just its entry.
        if (!category || !form.is_string()) return std::nullopt;
        entry.forms[*category] = form.get<std::string>();
      }
      // Localizer::lookup falls back to these two forms, so one of them has to be there. This also
      // refuses an empty object, which keeps "no forms" as the sign of a plain text.
      if (!entry.forms.contains(PluralCategory::other) && !entry.forms.contains(PluralCategory::many))
        return std::nullopt;
    } else {
      return std::nullopt;
    }
    table.entries_.emplace(key, std::move(entry));
  }
  return table;
}

// The pointer leads into this table's map and must not outlive the table.
const StringTable::Entry* StringTable::find(std::string_view key) const {
  const auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

std::vector<std::string> StringTable::keys() const {
  std::vector<std::string> keys;
  keys.reserve(entries_.size());
  // The map is ordered, so the keys come out sorted.
  for (const auto& [key, entry] : entries_) keys.push_back(key);
  return keys;
}

Localizer::Localizer(std::optional<StringTable> chosen, std::optional<StringTable> base,
                     std::string numberLocale)
    : chosen_(std::move(chosen)), base_(std::move(base)), numberLocale_(std::move(numberLocale)) {}

std::string Localizer::language() const {
  if (chosen_) return chosen_->language();
  if (base_) return base_->language();
  return std::string(kBaseLanguage);
}

std::optional<std::string> Localizer::lookup(std::string_view key,
                                             const std::vector<FormatArgument>& arguments) const {
  for (const auto* table : {chosen_ ? &*chosen_ : nullptr, base_ ? &*base_ : nullptr}) {
    if (table == nullptr) continue;
    const auto* entry = table->find(key);
    if (entry == nullptr) continue;
    if (entry->forms.empty()) return entry->text;
    // The rule follows the table that answered, not the chosen language: an English base text for
    // 21 takes other even when the chosen table is Russian. Without an integer argument the count
    // is 0.
    const auto category = pluralCategory(table->language(), firstInteger(arguments).value_or(0));
    if (const auto it = entry->forms.find(category); it != entry->forms.end()) return it->second;
    // A table may leave out forms its language never uses for the counts shown.
    for (const auto fallback : {PluralCategory::other, PluralCategory::many})
      if (const auto it = entry->forms.find(fallback); it != entry->forms.end()) return it->second;
  }
  return std::nullopt;
}

std::string Localizer::text(std::string_view key) const {
  // No formatting happens here, so placeholders and "%%" stay as they are in the table; a plural
  // entry is read for the count 0.
  return lookup(key, {}).value_or(std::string(key));
}

std::string Localizer::format(std::string_view key,
                              const std::vector<FormatArgument>& arguments) const {
  const auto format = lookup(key, arguments);
  // A missing key is returned before formatText, so a percent sign in it is left alone.
  if (!format) return std::string(key);
  return formatText(*format, arguments);
}

std::string numberLocaleFromEnvironment(const std::function<const char*(const char*)>& getenv) {
  for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = getenv(name);
    // A variable set to nothing counts as unset, and the next one is tried.
    if (value == nullptr || *value == '\0') continue;
    const std::string_view locale(value);
    const std::string_view base = locale.substr(0, locale.find_first_of(".@"));
    // "C.UTF-8" is cut to "C" and ends the search, without looking at later variables.
    // Localizer::numberLocale then uses the language of the texts.
    if (base == "C" || base == "POSIX") return {};
    return std::string(locale);
  }
  return {};
}

std::vector<std::string> preferredLanguages(
    const std::function<const char*(const char*)>& getenv) {
  std::vector<std::string> languages;
  auto add = [&](std::string_view locale) {
    // "ru_RU.UTF-8@euro" -> "ru"
    const auto end = locale.find_first_of("_.@-");
    std::string language(locale.substr(0, end));
    // The unsigned char parameter matters: std::tolower is undefined for negative char values
    // other than EOF.
    std::transform(language.begin(), language.end(), language.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (language.empty() || language == "c" || language == "posix") return;
    if (std::find(languages.begin(), languages.end(), language) == languages.end())
      languages.push_back(std::move(language));
  };
  // $LANGUAGE only counts with a real locale set, as gettext does.
  const char* lcAll = getenv("LC_ALL");
  const char* lcMessages = getenv("LC_MESSAGES");
  const char* lang = getenv("LANG");
  // One locale variable is used, the first that is not empty; the others add nothing to the list.
  const char* locale = (lcAll && *lcAll) ? lcAll : (lcMessages && *lcMessages) ? lcMessages : lang;
  const bool realLocale = locale && *locale && std::string_view(locale) != "C" &&
                          std::string_view(locale) != "POSIX";
  if (const char* list = getenv("LANGUAGE"); realLocale && list && *list) {
    std::string_view rest(list);
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      // Empty items, as in "ru::en", reach add and are dropped there.
      add(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  // Comes after the list, so the list's order wins: "en:ru" with "ru_RU.UTF-8" stays en, ru, as
  // add skips duplicates.
  if (locale && *locale) add(locale);
  return languages;
}

std::string chooseLanguage(const std::vector<std::string>& preferred,
                           const std::vector<std::string>& available) {
  // The user's order decides, not the order of the available tables.
  for (const auto& language : preferred)
    if (std::find(available.begin(), available.end(), language) != available.end())
      return language;
  return std::string(kBaseLanguage);
}

}  // namespace corvane::menubar
