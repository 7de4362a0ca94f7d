/*
 * Checks text helpers that treat UTF-8 strings as Unicode. Comparison, normalization and prefix
 * tests see composed and decomposed spellings as the same text. Counting and splitting work on
 * user-visible characters, which may hold several code points.
 */
#include "platform/data/Unicode.h"

#include <gtest/gtest.h>

namespace corvane::platform {
namespace {

TEST(Unicode, ComparesByCanonicalEquivalence) {
  EXPECT_TRUE(canonicallyEquivalent("/Users/jos\u00E9", "/Users/jose\u0301"));
  EXPECT_FALSE(canonicallyEquivalent("/Users/jose", "/Users/jos\u00E9"));
  EXPECT_EQ(nfc("e\u0301"), "\u00E9");
  EXPECT_LT(canonicalCompare("a", "b"), 0);
  EXPECT_EQ(canonicalCompare("\u00E9", "e\u0301"), 0);
  // The composed forms are compared: U+00E9 is 233 and "z" is 122. Decomposed, the text would
  // start with "e", 101, and sort before "z".
  EXPECT_GT(canonicalCompare("\u00E9", "z"), 0);  // scalar order, not collation
}

TEST(Unicode, RepairsInvalidUtf8WithReplacementCharacters) {
  EXPECT_EQ(repairUtf8("ok"), "ok");
  // The literals are split because a hex escape takes as many hex digits as follow, and "b" is
  // one.
  EXPECT_EQ(repairUtf8("a\xFF" "b"), "a\uFFFD" "b");
  EXPECT_EQ(repairUtf8("\xE2\x82"), "\uFFFD");  // a truncated sequence is one maximal part
  // C0 AF is an overlong two-byte spelling of "/", which UTF-8 forbids.
  EXPECT_FALSE(isValidUtf8("\xC0\xAF"));
  EXPECT_TRUE(isValidUtf8("\u0416"));
}

TEST(Unicode, LowerCasesFullyAndCountsCharacters) {
  EXPECT_EQ(lowercased("FOO.APP"), "foo.app");
  EXPECT_EQ(lowercased("\u0130"), "i\u0307");  // one code point becomes two
  EXPECT_EQ(characterCount(".app"), 4u);
  // Six code points but five characters, since the accent belongs to the "e".
  EXPECT_EQ(characterCount("e\u0301.app"), 5u);
  EXPECT_EQ(characterCount(""), 0u);
}

TEST(Unicode, TrimsWhiteSpaceAndLineEnds) {
  // The no-break space U+00A0 at the end is trimmed too, while the space inside the text stays.
  EXPECT_EQ(trimWhitespaceAndNewlines(" \t\n error (-1728)\r\n\u00A0"), "error (-1728)");
  EXPECT_EQ(trimWhitespaceAndNewlines("\u2028\u2029"), "");
  EXPECT_EQ(trimWhitespaceAndNewlines("x"), "x");
}


TEST(Unicode, SplitsIntoCharactersAndAlphanumericRuns) {
  EXPECT_EQ(characters("ae\u0301\r\n"), (std::vector<std::string>{"a", "e\u0301", "\r\n"}));
  EXPECT_EQ(characters(""), std::vector<std::string>{});
  EXPECT_TRUE(isNumericCharacter("7"));
  EXPECT_TRUE(isNumericCharacter("\u00BD"));   // one half
  EXPECT_TRUE(isNumericCharacter("\u2167"));   // Roman numeral eight
  EXPECT_FALSE(isNumericCharacter("k"));
  EXPECT_FALSE(isNumericCharacter(""));
  // Marks stay inside a run; punctuation, symbols and spaces split.
  EXPECT_EQ(alphanumericRuns("caf\u00E9 e\u0301t\u00E9+2\u00BD--\u0416"),
            (std::vector<std::string>{"caf\u00E9", "e\u0301t\u00E9", "2\u00BD", "\u0416"}));
  EXPECT_EQ(alphanumericRuns("..."), std::vector<std::string>{});
  EXPECT_TRUE(containsLetter("2pro"));
  EXPECT_TRUE(containsLetter("\u0416"));
  // One half is numeric, so it joins a run, but it is not a letter.
  EXPECT_FALSE(containsLetter("2024\u00BD"));
}

TEST(Unicode, PrefixEndsOnACharacterBoundary) {
  EXPECT_TRUE(hasCharacterPrefix("textmate2", "textmate"));
  EXPECT_TRUE(hasCharacterPrefix("cafe\u0301s", "caf\u00E9"));  // canonically equal prefix
  EXPECT_FALSE(hasCharacterPrefix("cafe\u0301", "cafe"));       // "e" is not "é"
  EXPECT_TRUE(hasCharacterPrefix("abc", ""));
  EXPECT_FALSE(hasCharacterPrefix("ab", "abc"));
  // The text splits into "a" and "\r\n", so a prefix ending after "\r" would cut the second
  // character in two.
  EXPECT_FALSE(hasCharacterPrefix("a\r\n", "a\r"));  // "\r\n" is one character
  EXPECT_EQ(characterCount("a\r\nb"), 3u);
}

TEST(Unicode, CapitalizesEveryWord) {
  EXPECT_EQ(capitalized("google"), "Google");
  EXPECT_EQ(capitalized("jet brains"), "Jet Brains");
  EXPECT_EQ(capitalized("mIXED  cASE"), "Mixed  Case");
  EXPECT_EQ(capitalized("1password"), "1password");  // only the first character of a word changes
  EXPECT_EQ(capitalized("\u00E9cole"), "\u00C9cole");
  EXPECT_EQ(capitalized(""), "");
}

}  // namespace
}  // namespace corvane::platform
