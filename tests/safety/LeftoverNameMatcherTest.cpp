/*
 * Checks the name rules that tie a leftover file or folder to an application through its bundle
 * identifier, name and vendor. Most tests run a table of names through one matcher function and
 * print the input when a row fails. The tokenizers come in two kinds, one that drops edition words
 * and numbers and one that keeps numbers and also splits inside words. The matching tests build on
 * the first kind, so a change to its word tables can move results in several tests. The functions
 * get all their input as arguments and need no files or order of calls.
 */
#include "safety/LeftoverNameMatcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::safety {
namespace {

namespace M = LeftoverNameMatcher;
using Tokens = std::vector<std::string>;

// The sizes are pinned, so adding or removing a table word fails here until the count is changed
// too. Each generic word must also be its own nameKey; an entry with a capital letter, for
// example, would come back changed and fail.
TEST(LeftoverNameMatcher, TablesHaveTheirFixedContents) {
  EXPECT_EQ(M::editionWords().size(), 11u);
  EXPECT_EQ(M::genericWords().size(), 127u);
  EXPECT_EQ(M::separators().size(), 8u);
  EXPECT_EQ(M::matchableLibraryFolders().size(), 4u);
  for (const auto& word : M::genericWords()) EXPECT_EQ(word, M::nameKey(word)) << "not a lower-case single token";
  EXPECT_TRUE(M::matchableLibraryFolders().contains("Application Support"));
  EXPECT_FALSE(M::matchableLibraryFolders().contains("Containers"));
}

// Names are lower-cased, split at separators, and lose edition words and purely numeric tokens.
// "Sketch 3 (Beta)" splits into sketch, 3 and beta, and only sketch stays. Between them the rows
// use space, _, -, ., [, ], ( and ) as separators, which accounts for the eight entries in the
// table. A name may end up with no tokens at all.
TEST(LeftoverNameMatcher, NameTokens) {
  const struct {
    const char* name;
    Tokens tokens;
  } cases[] = {
      {"Sketch 3 (Beta)", {"sketch"}},
      {"Photoshop CC 2024", {"photoshop", "cc"}},  // "cc" is no edition word
      {"--", {}},
      {"", {}},
      {"Foo_Bar-baz.qux[1](x)", {"foo", "bar", "baz", "qux", "x"}},
      {"Video 4k 3d \u00BD 2024", {"video", "4k", "3d"}},  // "½" is numeric, "4k" is not
      {"IntelliJ IDEA Ultimate Edition", {"intellij", "idea"}},
      {"a..b a", {"a", "b", "a"}},  // duplicates and order kept
      {"\u0130STANBUL", {"i\u0307stanbul"}},  // full lower-case mapping
  };
  for (const auto& c : cases) EXPECT_EQ(M::nameTokens(c.name), c.tokens) << c.name;
}

// A candidate that contains the bundle identifier matches at once. Otherwise one containing
// "com.apple." is refused, and the name decides: the candidate's key may begin with the
// application's key, or one of its tokens may equal a distinctive word of the name.
TEST(LeftoverNameMatcher, Matches) {
  const std::optional<std::string> none;
  const struct {
    const char* candidate;
    const char* bundleId;
    const char* appName;
    // Its words are taken out of the distinctive ones, so a folder named after the vendor alone is
    // not claimed by each of that vendor's applications.
    std::optional<std::string> vendor;
    bool expected;
  } cases[] = {
      // Rule 1 comes before the Apple test.
      {"com.apple.Safari", "com.apple.Safari", "Safari", std::string("Apple"), true},
      {"com.apple.Safari.Extensions", "com.example.Tool", "Safari Extensions", none, false},
      {"Cache.COM.EXAMPLE.TOOL.db", "com.example.tool", "", none, true},
      {"x.com.apple.y Tool", "com.example.tool", "Tool", none, false},
      // The vendor word is no distinctive word.
      {"Google", "com.google.Chrome", "Google Chrome", std::string("Google"), false},
      {"Chrome", "com.google.Chrome", "Google Chrome", std::string("Google"), true},
      {"Google Chrome Canary", "com.google.Chrome", "Google Chrome", std::string("Google"), true},
      {"TextMate2", "com.macromates.TextMate", "TextMate", std::string("Macromates"), true},
      {"MyTextMate", "com.macromates.TextMate", "TextMate", std::string("Macromates"), false},
      // A candidate key shorter than 4 characters.
      {"App", "com.example.tool", "App", none, false},
      {"Abc", "abc", "Abc", none, true},
      // Generic names match by identifier only.
      {"com.apple.mail", "com.apple.mail", "Mail", std::string("Apple"), true},
      {"Mail", "com.apple.mail", "Mail", std::string("Apple"), false},
      {"Mail Data", "com.example.mail", "Mail", none, false},
      {"Xcode Cache", "com.example.xcode", "Xcode", none, false},
      {"", "", "", none, false},
      // Whole-token equality of a distinctive word.
      {"Acme Sketchbook", "com.acme.Sketchbook", "Sketchbook Pro", std::string("Acme"), true},
      {"Sketchbooks", "com.acme.x", "My Sketchbook", none, false},
      {"old-sketchbook-data", "com.acme.x", "My Sketchbook", none, true},
      // Edition words and numbers never count.
      {"Sketch 3 (Beta)", "com.bohemian.sketch", "Sketch Beta", none, true},
      {"Beta 2024", "com.example.x", "Beta", none, false},
      // Canonically equal names match.
      {"Cafe\u0301 Data", "com.example.cafe", "Caf\u00E9", none, true},
  };
  // Prefix and token rules differ: "TextMate2" begins with textmate and matches, while
  // "MyTextMate" neither begins with it nor has it as a token. "old-sketchbook-data" has the token
  // sketchbook and matches, but "Sketchbooks" is a different token.
  for (const auto& c : cases)
    EXPECT_EQ(M::matches(c.candidate, c.bundleId, c.appName, c.vendor), c.expected)
        << c.candidate << " / " << c.bundleId << " / " << c.appName;
}

// The vendor's name must equal the whole candidate once case and separators are gone: "jet-brains"
// and "Jet Brains" agree, "Google Chrome" and "Google" do not. Short and generic vendor names are
// refused. The last row has the same words on both sides and still fails, because the candidate
// contains "com.apple.".
TEST(LeftoverNameMatcher, MatchesVendorName) {
  EXPECT_TRUE(M::matchesVendorName("Google", std::string("Google")));
  EXPECT_TRUE(M::matchesVendorName("jet-brains", std::string("Jet Brains")));
  EXPECT_FALSE(M::matchesVendorName("Google", std::string("Box")));  // key of 3 characters
  EXPECT_FALSE(M::matchesVendorName("Google", std::nullopt));
  EXPECT_FALSE(M::matchesVendorName("Software", std::string("Software")));  // generic
  EXPECT_FALSE(M::matchesVendorName("Google Chrome", std::string("Google")));
  EXPECT_FALSE(M::matchesVendorName("com.apple.google", std::string("com apple google")));
}

// The comparison ignores case and goes one way: the candidate has to contain the whole identifier.
// An empty identifier has to be refused explicitly, since plain substring search finds it in any
// name.
TEST(LeftoverNameMatcher, ContainsBundleID) {
  EXPECT_TRUE(M::containsBundleID("COM.Example.App.savedState", "com.example.app"));
  EXPECT_FALSE(M::containsBundleID("anything", ""));
  EXPECT_FALSE(M::containsBundleID("com.example", "com.example.app"));
}

// This tokenizer also splits inside words, where a lower-case ASCII letter meets a capital or a
// digit, and it keeps numbers. Each boundary uses up both of its characters, so they cannot start
// the next one: in "a1b2" the pairs a1 and b2 split, 1b does not, which gives a, 1b, 2. A run of
// capitals as in "PDFReader" stays whole.
TEST(LeftoverNameMatcher, WordTokens) {
  const struct {
    const char* name;
    Tokens tokens;
  } cases[] = {
      {"MyApp2Pro.app", {"my", "app", "2pro"}},  // the "2" was taken by the match "p2"
      {"PDFReader", {"pdfreader"}},
      {"Foo.APP", {"foo", "app"}},               // only an exact ".app" is dropped
      {"Visual Studio Code - Insiders", {"visual", "studio", "code", "insiders"}},
      {"Tool 2.1_3", {"tool", "2", "1", "3"}},
      {"a1b2", {"a", "1b", "2"}},
      {"Caf\u00E9Bar", {"caf\u00E9bar"}},        // non-ASCII letters never split
      {".app", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(M::wordTokens(c.name), c.tokens) << c.name;
}

// A number is a run of digits that goes on over a single "." or "_" only if another digit follows,
// and "_" is written as ".". So "2.1_3" gives 2.1.3, "1." gives 1, and the double dot in "v10..2"
// splits it in two. Repeated numbers are kept.
TEST(LeftoverNameMatcher, VersionNumbers) {
  const struct {
    const char* name;
    Tokens numbers;
  } cases[] = {
      {"Tool 2.1_3 build 45", {"2.1.3", "45"}},
      {"Release 1.", {"1"}},
      {"No numbers", {}},
      {"v10..2", {"10", "2"}},
      {"a1_b 7_", {"1", "7"}},
      {"3.3 3.3", {"3.3", "3.3"}},
      {"\u0663 Arabic-Indic digit", {}},  // ASCII digits only
  };
  for (const auto& c : cases) EXPECT_EQ(M::versionNumbers(c.name), c.numbers) << c.name;
}

}  // namespace
}  // namespace corvane::safety
