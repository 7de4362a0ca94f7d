// Unicode text rules the system's strings follow: canonical equivalence,
// code-point order after composition, full lower-casing and UTF-8 repair.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string repairUtf8(std::string_view text);

// Canonical composition (NFC) of the text; invalid UTF-8 is repaired first.
std::string nfc(std::string_view text);

// Equal when the two texts are canonically equivalent.
bool canonicallyEquivalent(std::string_view a, std::string_view b);

// Ascending order of Unicode scalar values after canonical composition:
// negative, zero or positive like strcmp.
int canonicalCompare(std::string_view a, std::string_view b);

// Full lower-case mapping of the root locale (one code point may become
// several); invalid UTF-8 is repaired first.
std::string lowercased(std::string_view text);

// Number of user-perceived characters (extended grapheme clusters).
std::size_t characterCount(std::string_view text);

// The text without white space and line ends (Unicode Z categories, U+0009 to
// U+000D and U+0085) at either end.
std::string trimWhitespaceAndNewlines(std::string_view text);

// The user-perceived characters (extended grapheme clusters) of the text, in
// order; invalid UTF-8 is repaired first.
std::vector<std::string> characters(std::string_view text);

// Whether the character's first scalar has a Unicode numeric type (digits,
// "½", Roman numerals, ...).
bool isNumericCharacter(std::string_view character);

// The runs of letters, marks and numbers (general categories L, M, N) that
// the other scalars separate, in order; empty runs are left out.
std::vector<std::string> alphanumericRuns(std::string_view text);

// Whether some scalar of the text is a letter (general category L).
bool containsLetter(std::string_view text);

// Whether the text, up to canonical equivalence, begins with the prefix and
// the prefix ends on a character boundary of the text.
bool hasCharacterPrefix(std::string_view text, std::string_view prefix);

// Every white-space separated word with its first character in title case
// and the rest in lower case (full mappings of the root locale).
std::string capitalized(std::string_view text);

// The order of the current locale's collation with letter case ignored:
// negative, zero or positive like strcmp.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

// Whether the bytes are valid UTF-8.
bool isValidUtf8(std::string_view text);

// The text keeping only letters, marks and numbers (general categories L, M
// and N); invalid UTF-8 is repaired first.
std::string lettersMarksAndNumbersOnly(std::string_view text);

}  // namespace corvane::platform
