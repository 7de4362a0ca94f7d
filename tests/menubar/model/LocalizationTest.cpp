/*
 * Tests text lookup from the bottom up: filling placeholders, plural categories, fallback between
 * tables, parsing, then the shipped English and Russian tables, and last the choice of language
 * from the environment. The ShippedTables checks run once per language and read the JSON files
 * from the source tree, so a key added to the code has to be added to both files. They mostly use
 * a Localizer without a base table, because a fallback to English would hide a gap in the Russian
 * one.
 */
#include "menubar/model/Localization.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "menubar/model/StringKeys.h"

namespace corvane::menubar {
namespace {

// Reads from the source tree, so CORVANE_SOURCE_DIR must point at a checkout when the tests run. A
// file that can't be opened gives an empty text and no message here; HoldEveryKeyAndNoOther
// asserts that a table was in fact parsed.
std::optional<StringTable> loadTable(const std::string& language) {
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/resources/localization/" + language + ".json");
  std::stringstream text;
  text << in.rdbuf();
  return StringTable::parse(text.str(), language);
}

TEST(FormatText, FillsOnlyOurPlaceholders) {
  using A = std::vector<FormatArgument>;
  struct Row {
    const char* format;
    A arguments;
    const char* expected;
  };
  // A placeholder that can't be filled stays as written, whether its argument is missing or is of
  // the other kind. Explicit positions start at 1, so %0$@ is left alone just as %3$@ is with one
  // argument. Inserted text is not scanned again, and surplus arguments are ignored.
  const Row rows[] = {
      {"Download %@", {std::string("1.3.0")}, "Download 1.3.0"},
      {"%lld days", {std::int64_t{9}}, "9 days"},
      {"%1$@ free of %2$@", {std::string("1 GB"), std::string("2 GB")}, "1 GB free of 2 GB"},
      {"%2$@ / %1$@", {std::string("a"), std::string("b")}, "b / a"},
      {"%1$lld of %2$lld", {std::int64_t{2}, std::int64_t{3}}, "2 of 3"},
      {"100%% done", {}, "100% done"},
      {"%@", {std::string("%@ %lld %n %s")}, "%@ %lld %n %s"},  // arguments are data
      {"%s %n %x %", {std::string("a")}, "%s %n %x %"},          // never printf
      {"%@ and %@", {std::string("one")}, "one and %@"},         // missing argument
      {"%lld", {std::string("text")}, "%lld"},                   // wrong kind
      {"%@", {std::int64_t{5}}, "%@"},
      {"%3$@", {std::string("a")}, "%3$@"},
      {"%0$@", {std::string("a")}, "%0$@"},
      {"%d and %ld", {std::int64_t{-4}, std::int64_t{5}}, "-4 and 5"},
      {"no placeholders", {std::string("unused")}, "no placeholders"},
  };
  for (const auto& row : rows) EXPECT_EQ(formatText(row.format, row.arguments), row.expected) << row.format;
}

// English uses "one" for 1 alone. Russian looks at the last digits: 1 gives "one", 2 to 4 give
// "few" and the rest "many", except that 11 to 14 are "many" as well. So 21 is "one" but 111 is
// "many", and 1002 is "few". INT64_MIN has no positive counterpart in 64 bits, so a plain negation
// would overflow; its last digits, 08, make it "many".
TEST(PluralRules, EnglishAndRussian) {
  const std::map<std::int64_t, std::pair<PluralCategory, PluralCategory>> rows{
      {0, {PluralCategory::other, PluralCategory::many}},
      {1, {PluralCategory::one, PluralCategory::one}},
      {2, {PluralCategory::other, PluralCategory::few}},
      {4, {PluralCategory::other, PluralCategory::few}},
      {5, {PluralCategory::other, PluralCategory::many}},
      {11, {PluralCategory::other, PluralCategory::many}},
      {12, {PluralCategory::other, PluralCategory::many}},
      {14, {PluralCategory::other, PluralCategory::many}},
      {21, {PluralCategory::other, PluralCategory::one}},
      {22, {PluralCategory::other, PluralCategory::few}},
      {25, {PluralCategory::other, PluralCategory::many}},
      {101, {PluralCategory::other, PluralCategory::one}},
      {111, {PluralCategory::other, PluralCategory::many}},
      {112, {PluralCategory::other, PluralCategory::many}},
      {1002, {PluralCategory::other, PluralCategory::few}},
      {INT64_MIN, {PluralCategory::other, PluralCategory::many}},
  };
  for (const auto& [n, categories] : rows) {
    EXPECT_EQ(pluralCategory("en", n), categories.first) << n;
    EXPECT_EQ(pluralCategory("ru", n), categories.second) << n;
  }
}

// "a" is in both tables and the Russian text wins, "b" is found in the base table, and an unknown
// key is returned as it is. format behaves the same way: the missing key comes back with its
// argument unused.
TEST(Localizer, FallsBackToTheBaseTableThenTheKey) {
  Localizer texts(StringTable::parse(R"({"a":"А"})", "ru"), StringTable::parse(R"({"a":"A","b":"B"})", "en"));
  EXPECT_EQ(texts.language(), "ru");
  EXPECT_EQ(texts.text("a"), "А");
  EXPECT_EQ(texts.text("b"), "B");
  EXPECT_EQ(texts.text("helper_setup2.close"), "helper_setup2.close");
  EXPECT_EQ(texts.format("missing_format", {std::int64_t{1}}), "missing_format");
  EXPECT_EQ(Localizer(std::nullopt, std::nullopt).language(), "en");
}

// The root must be an object, and a value must be a string or an object of plural forms. Such an
// object needs a form for general counts, and an unknown form such as "two" rejects the table even
// when "other" is present.
TEST(StringTable, RejectsMalformedTables) {
  EXPECT_FALSE(StringTable::parse("[]", "en"));
  EXPECT_FALSE(StringTable::parse(R"({"a":1})", "en"));
  EXPECT_FALSE(StringTable::parse(R"({"a":{"one":"x"}})", "en"));  // no other/many form
  EXPECT_FALSE(StringTable::parse(R"({"a":{"two":"x","other":"y"}})", "en"));
  EXPECT_TRUE(StringTable::parse(R"({"a":{"one":"x","other":"y"}})", "en"));
}

// The shipped tables: every key exactly once, the seven formats with their
// arguments, plural forms wherever a count is shown.
class ShippedTables : public ::testing::TestWithParam<std::string> {};

TEST_P(ShippedTables, HoldEveryKeyAndNoOther) {
  const auto table = loadTable(GetParam());
  ASSERT_TRUE(table);
  const auto keys = table->keys();
  const std::set<std::string> actual(keys.begin(), keys.end());
  std::set<std::string> expected(string_keys::all.begin(), string_keys::all.end());
  // Counts a set, so two constants with the same text would merge and miss the figure. Adding a
  // key to string_keys::all means raising both 66s.
  EXPECT_EQ(expected.size(), 66u);
  expected.insert(string_keys::linuxAccess.begin(), string_keys::linuxAccess.end());
  // A key that was in both lists would leave the sum one short.
  EXPECT_EQ(expected.size(), 66u + string_keys::linuxAccess.size());
  // Set equality works both ways: it fails on a key missing from the file and on a leftover entry
  // that the code no longer names.
  EXPECT_EQ(actual, expected);
}

TEST_P(ShippedTables, FillEveryFormatForAnyCount) {
  const auto language = GetParam();
  // With no base table a missing format would come back as its key, which lacks the markers such
  // as "<a>" looked for below.
  Localizer texts(loadTable(language), std::nullopt);
  namespace k = string_keys;
  const std::map<std::string_view, std::vector<FormatArgument>> formats{
      {k::setupMenuDownloadUpdateFormat, {std::string("<v>")}},
      {k::memoryFreedFormat, {std::string("<a>")}},
      {k::menuReclaimableFormat, {std::string("<a>")}},
      {k::menuDiskFreeFormat, {std::string("<a>"), std::string("<b>")}},
      {k::setup2LinuxFlatpakFormat, {std::string("<a>")}},
      {k::setup2LinuxSnapFormat, {std::string("<a>")}},
      {k::setup2LinuxAppArmorFormat, {std::string("<a>")}},
      {k::menuAccessLinuxAppArmorFormat, {std::string("<a>")}},
  };
  for (const auto& [key, arguments] : formats) {
    const auto text = texts.format(key, arguments);
    // A remaining percent sign means a placeholder was not filled, for instance because the
    // translation names a position or kind that the arguments don't offer.
    EXPECT_EQ(text.find('%'), std::string::npos) << key << ": " << text;
    for (const auto& argument : arguments)
      EXPECT_NE(text.find(std::get<std::string>(argument)), std::string::npos) << key << ": " << text;
  }
  // The commands are the same in every language.
  EXPECT_NE(texts.format(k::setup2LinuxFlatpakFormat, {std::string("com.corvane.Helper")})
                .find("\nflatpak override --user --filesystem=home com.corvane.Helper\n"),
            std::string::npos);
  EXPECT_NE(texts.text(k::menuAccessLinuxFlatpak).find("flatpak override"), std::string::npos);

  const auto disk = texts.format(k::menuDiskFreeFormat, {std::string("<a>"), std::string("<b>")});
  // Translations may reorder arguments, but this text must keep the first one ahead of the second
  // in both languages.
  EXPECT_LT(disk.find("<a>"), disk.find("<b>"));

  // The counts reach each Russian form: 1, 21 and 101 are "one", 2, 3 and 22 are "few", and 0, 5,
  // 11, 25, 111 and 1000 are "many". A form that lost its placeholder would therefore show up for
  // at least one of them.
  for (std::int64_t n : {0, 1, 2, 3, 5, 11, 21, 22, 25, 101, 111, 1000}) {
    for (const auto key : {k::menuScanStaleTitleFormat, k::menuUpdatesTitleFormat}) {
      const auto text = texts.format(key, {n});
      EXPECT_NE(text.find(std::to_string(n)), std::string::npos) << key << " " << n;
      EXPECT_EQ(text.find('%'), std::string::npos) << key << " " << n;
    }
    const auto position = texts.format(k::menuRecommendationAccessibility, {n, n + 1});
    EXPECT_NE(position.find(std::to_string(n) + " "), std::string::npos) << position;
    EXPECT_NE(position.find(std::to_string(n + 1)), std::string::npos) << position;
  }
}

TEST_P(ShippedTables, PlainTextsHaveNoPlaceholders) {
  const auto language = GetParam();
  Localizer texts(loadTable(language), std::nullopt);
  // These are the keys of string_keys::all that take arguments. A new format key must be added
  // here too, or the percent check below fails on its placeholder.
  const std::set<std::string_view> formats{
      string_keys::setupMenuDownloadUpdateFormat, string_keys::memoryFreedFormat,
      string_keys::menuScanStaleTitleFormat,      string_keys::menuUpdatesTitleFormat,
      string_keys::menuDiskFreeFormat,            string_keys::menuReclaimableFormat,
      string_keys::menuRecommendationAccessibility};
  for (const auto key : string_keys::all) {
    if (formats.contains(key)) continue;
    const auto text = texts.text(key);
    // A text equal to its key is what the localizer returns for a missing entry.
    EXPECT_NE(text, key);
    EXPECT_EQ(text.find('%'), std::string::npos) << key;
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, ShippedTables, ::testing::Values("en", "ru"));

// The counts pick the forms by the Russian rule: 1 is "one", 3 is "few" and 11 is "many"; for
// days, 21 is "one" again and 9 is "many".
TEST(ShippedTables, RussianCountsUseTheirPluralForms) {
  Localizer texts(loadTable("ru"), loadTable("en"));
  EXPECT_EQ(texts.format(string_keys::menuUpdatesTitleFormat, {std::int64_t{1}}), "Доступно 1 обновление");
  EXPECT_EQ(texts.format(string_keys::menuUpdatesTitleFormat, {std::int64_t{3}}), "Доступно 3 обновления");
  EXPECT_EQ(texts.format(string_keys::menuUpdatesTitleFormat, {std::int64_t{11}}), "Доступно 11 обновлений");
  EXPECT_EQ(texts.format(string_keys::menuScanStaleTitleFormat, {std::int64_t{21}}),
            "Последняя проверка 21 день назад");
  EXPECT_EQ(texts.format(string_keys::menuScanStaleTitleFormat, {std::int64_t{9}}),
            "Последняя проверка 9 дней назад");
}

TEST(PreferredLanguages, ComeFromTheLocaleEnvironment) {
  // Builds a fake environment from a map. The inner lambda keeps its own copy of the map, so the
  // c_str pointers it hands out stay valid while preferredLanguages runs.
  auto from = [](std::map<std::string, std::string> env) {
    return preferredLanguages([env](const char* name) -> const char* {
      const auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    });
  };
  using L = std::vector<std::string>;
  // Region and encoding are dropped, so ru_RU.UTF-8 becomes "ru". LANGUAGE may list several
  // languages and replaces the one from LANG, but not when the locale is C. LC_MESSAGES comes
  // before LANG.
  EXPECT_EQ(from({{"LANG", "ru_RU.UTF-8"}}), L{"ru"});
  EXPECT_EQ(from({{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "uk:ru:en"}}), (L{"uk", "ru", "en"}));
  EXPECT_EQ(from({{"LANG", "C"}, {"LANGUAGE", "ru"}}), L{});  // LANGUAGE needs a real locale
  EXPECT_EQ(from({{"LANG", "de_DE"}, {"LC_MESSAGES", "ru_RU"}}), L{"ru"});
  EXPECT_EQ(from({{"LC_ALL", "POSIX"}}), L{});
  // The order of the user's list decides, not that of the available tables: "uk" has no table, so
  // "ru" is taken although "en" stands first among those available. With no match, or an empty
  // list, the result is "en".
  EXPECT_EQ(chooseLanguage({"uk", "ru", "en"}, {"en", "ru"}), "ru");
  EXPECT_EQ(chooseLanguage({"de"}, {"en", "ru"}), "en");
  EXPECT_EQ(chooseLanguage({}, {"en", "ru"}), "en");
}

}  // namespace
}  // namespace corvane::menubar
