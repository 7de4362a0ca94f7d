/*
 * Pins the text rules for paths and names: equality across composed and decomposed forms, repair
 * of broken UTF-8, lower-casing, counting and trimming.
 */
#include "platform/Unicode.h"

#include <gtest/gtest.h>

namespace corvane::platform {
namespace {

TEST(Unicode, ComparesByCanonicalEquivalence) {
  EXPECT_TRUE(canonicallyEquivalent("/Users/jos\u00E9", "/Users/jose\u0301"));
  EXPECT_FALSE(canonicallyEquivalent("/Users/jose", "/Users/jos\u00E9"));
  EXPECT_EQ(nfc("e\u0301"), "\u00E9");
  EXPECT_LT(canonicalCompare("a", "b"), 0);
  EXPECT_EQ(canonicalCompare("\u00E9", "e\u0301"), 0);
  // U+00E9 lies above "z" (U+007A). Its decomposed form starts with "e" (U+0065) and would sort
  // below, so the order follows composed text.
  EXPECT_GT(canonicalCompare("\u00E9", "z"), 0);  // scalar order, not collation
}

TEST(Unicode, RepairsInvalidUtf8WithReplacementCharacters) {
  EXPECT_EQ(repairUtf8("ok"), "ok");
  // The literal is split because "b" would otherwise be read as another hex digit of the escape.
  EXPECT_EQ(repairUtf8("a\xFF" "b"), "a\uFFFD" "b");
  EXPECT_EQ(repairUtf8("\xE2\x82"), "\uFFFD");  // a truncated sequence is one maximal part
  // These two bytes are an overlong form of "/", which UTF-8 forbids.
  EXPECT_FALSE(isValidUtf8("\xC0\xAF"));
  EXPECT_TRUE(isValidUtf8("\u0416"));
}

TEST(Unicode, LowerCasesFullyAndCountsCharacters) {
  EXPECT_EQ(lowercased("FOO.APP"), "foo.app");
  EXPECT_EQ(lowercased("\u0130"), "i\u0307");  // one code point becomes two
  EXPECT_EQ(characterCount(".app"), 4u);
  EXPECT_EQ(characterCount("e\u0301.app"), 5u);
  EXPECT_EQ(characterCount(""), 0u);
}

TEST(Unicode, TrimsWhiteSpaceAndLineEnds) {
  EXPECT_EQ(trimWhitespaceAndNewlines(" \t\n error (-1728)\r\n\u00A0"), "error (-1728)");
  EXPECT_EQ(trimWhitespaceAndNewlines("\u2028\u2029"), "");
  EXPECT_EQ(trimWhitespaceAndNewlines("x"), "x");
}

}  // namespace
}  // namespace corvane::platform
