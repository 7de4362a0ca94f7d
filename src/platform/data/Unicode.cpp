/*
 * Compares, cuts and changes the case of UTF-8 text by Unicode rules, using ICU. Several functions
 * answer pure ASCII directly; otherwise text is turned into UTF-16, handled by ICU and turned
 * back, with malformed bytes becoming U+FFFD on the way. Scans that need only single scalars read
 * the UTF-8 in place. ICU calls that write text run twice, first to learn the length and then to
 * fill a buffer. When ICU fails, callers get a plainer result instead of an error.
 */
#include "platform/data/Unicode.h"

#include <unicode/ubrk.h>
#include <unicode/ucasemap.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <memory>
#include <vector>

namespace corvane::platform {

namespace {

using UString = std::u16string;

// UTF-8 to UTF-16 with U+FFFD for every maximal invalid subsequence.
UString toUtf16(std::string_view text) {
  if (text.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // With no buffer ICU only reports the length needed. It also sets U_BUFFER_OVERFLOW_ERROR, which
  // is the expected outcome here and so is not treated as failure.
  u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                       nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
  UString out(static_cast<size_t>(length), u'\0');
  // ICU functions return at once when the status already holds an error, so the overflow from the
  // first call must be cleared.
  status = U_ZERO_ERROR;
  // The capacity has no room for a terminator. ICU reports that as a warning, which U_FAILURE does
  // not count, and the string keeps its own terminator.
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), length, nullptr, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  return out;
}

std::string toUtf8(const UString& text) {
  if (text.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8(nullptr, 0, &length, reinterpret_cast<const UChar*>(text.data()),
              static_cast<int32_t>(text.size()), &status);
  // An unpaired surrogate is an error for this conversion and leads to an empty string; text made
  // by toUtf16 contains none.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
  std::string out(static_cast<size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), length, nullptr, reinterpret_cast<const UChar*>(text.data()),
              static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return {};
  return out;
}

UString nfc16(const UString& text) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* composer = unorm2_getNFCInstance(&status);
  // On failure the text is returned as it came, so callers may get uncomposed text but never lose
  // it.
  if (U_FAILURE(status)) return text;
  const auto* source = reinterpret_cast<const UChar*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  // Text already in composed form is returned without the two normalising calls.
  if (unorm2_isNormalized(composer, source, length, &status) && U_SUCCESS(status)) return text;
  status = U_ZERO_ERROR;
  const int32_t needed = unorm2_normalize(composer, source, length, nullptr, 0, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return text;
  UString out(static_cast<size_t>(needed), u'\0');
  status = U_ZERO_ERROR;
  unorm2_normalize(composer, source, length, reinterpret_cast<UChar*>(out.data()), needed, &status);
  return U_FAILURE(status) ? text : out;
}

bool isAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

bool isWhitespaceOrNewline(UChar32 c) {
  // Tab to carriage return and U+0085 have the category of control characters, so the separator
  // test below would miss them. That test covers the plain space and also the no-break space
  // U+00A0.
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
  const auto type = u_charType(c);
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// Whether some scalar of the text passes the test; a malformed sequence
// reads as a negative value.
template <typename Test>
bool anyScalar(std::string_view text, Test test) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    // Moves i past at least one byte even when the sequence is malformed, so the loop always ends.
    U8_NEXT(bytes, i, length, c);
    if (test(c)) return true;
  }
  return false;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  return !anyScalar(text, [](UChar32 c) { return c < 0; });
}

std::string repairUtf8(std::string_view text) {
  // Well-formed text comes back byte for byte; only malformed text takes the way through UTF-16,
  // which puts in the replacement characters.
  if (isAscii(text) || isValidUtf8(text)) return std::string(text);
  return toUtf8(toUtf16(text));
}

std::string nfc(std::string_view text) {
  // ASCII is always in composed form; most paths take this road.
  if (isAscii(text)) return std::string(text);
  return toUtf8(nfc16(toUtf16(text)));
}

bool canonicallyEquivalent(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // ASCII text is its own composed form, so two such texts with different bytes cannot be
  // equivalent.
  if (isAscii(a) && isAscii(b)) return false;
  // "é" as one scalar and as "e" plus U+0301 both compose to the same bytes. Malformed bytes
  // become U+FFFD first, so two different malformed texts can count as equivalent.
  return nfc(a) == nfc(b);
}

int canonicalCompare(std::string_view a, std::string_view b) {
  // Byte order of UTF-8 is the order of scalar values.
  const int result = nfc(a).compare(nfc(b));
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

std::string lowercased(std::string_view text) {
  if (isAscii(text)) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  const UString source = toUtf16(text);
  UErrorCode status = U_ZERO_ERROR;
  const auto* src = reinterpret_cast<const UChar*>(source.data());
  const auto srcLength = static_cast<int32_t>(source.size());
  // The empty locale selects ICU's root rules, so the result does not depend on the user's
  // language: 'I' becomes 'i' under Turkish settings too. The length can grow, as U+0130 becomes
  // 'i' plus a combining dot, so it has to be asked for first.
  const int32_t needed = u_strToLower(nullptr, 0, src, srcLength, "", &status);
  // If ICU fails, the text keeps its case and is only repaired.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return repairUtf8(text);
  UString out(static_cast<size_t>(needed), u'\0');
  status = U_ZERO_ERROR;
  u_strToLower(reinterpret_cast<UChar*>(out.data()), needed, src, srcLength, "", &status);
  if (U_FAILURE(status)) return repairUtf8(text);
  return toUtf8(out);
}

std::size_t characterCount(std::string_view text) {
  if (isAscii(text)) {
    // Every ASCII character stands alone except the pair "\r\n".
    std::size_t count = text.size();
    // For "a\r\nb" the count starts at 4 and drops to 3.
    for (std::size_t i = 1; i < text.size(); ++i)
      if (text[i - 1] == '\r' && text[i] == '\n') --count;
    return count;
  }
  const UString source = toUtf16(text);
  if (source.empty()) return 0;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks(
      ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(source.data()),
                static_cast<int32_t>(source.size()), &status),
      &ubrk_close);
  // Without an iterator the number of UTF-16 units stands in, which is never less than the number
  // of characters.
  if (U_FAILURE(status) || !breaks) return source.size();
  std::size_t count = 0;
  // The iterator starts at 0 and each step gives the end of one character, so the steps are the
  // count; "e" plus U+0301 takes one step.
  for (int32_t at = ubrk_next(breaks.get()); at != UBRK_DONE; at = ubrk_next(breaks.get())) ++count;
  return count;
}

std::string trimWhitespaceAndNewlines(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    // A malformed sequence counts as text and ends the trimming; it is kept as it is.
    if (c < 0 || !isWhitespaceOrNewline(c)) break;
    begin = next;
  }
  int32_t end = length;
  // Stops at begin, so a text of nothing but whitespace, where begin has reached the end, gives an
  // empty string.
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, 0, previous, c);
    if (c < 0 || !isWhitespaceOrNewline(c)) break;
    end = previous;
  }
  return std::string(text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}


namespace {

using BreakIterator = std::unique_ptr<UBreakIterator, decltype(&ubrk_close)>;

// The iterator refers to the caller's buffer without copying it, so the text must outlive the
// iterator and stay unchanged.
BreakIterator characterBreaks(const UString& text) {
  UErrorCode status = U_ZERO_ERROR;
  BreakIterator breaks(ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(text.data()),
                                 static_cast<int32_t>(text.size()), &status),
                       &ubrk_close);
  if (U_FAILURE(status)) breaks.reset();
  return breaks;
}

bool isAlphanumericScalar(UChar32 c) {
  // Marks are included so that a combining accent stays with its letter instead of splitting a
  // word.
  return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

}  // namespace

std::vector<std::string> characters(std::string_view text) {
  std::vector<std::string> out;
  if (isAscii(text)) {
    // "\r\n" is the one ASCII pair that forms a single character.
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Must pair "\r\n" as characterCount does, or the list and the count would disagree.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        out.emplace_back("\r\n");
        ++i;
      } else {
        out.emplace_back(1, text[i]);
      }
    }
    return out;
  }
  const UString source = toUtf16(text);
  auto breaks = characterBreaks(source);
  // Without an iterator the whole text is returned as a single element.
  if (!breaks) return {repairUtf8(text)};
  int32_t start = ubrk_first(breaks.get());
  // Each boundary ends one character and starts the next, so the pieces join up to the whole text
  // without gaps.
  for (int32_t end = ubrk_next(breaks.get()); end != UBRK_DONE; start = end, end = ubrk_next(breaks.get()))
    out.push_back(toUtf8(source.substr(static_cast<size_t>(start), static_cast<size_t>(end - start))));
  return out;
}

bool isNumericCharacter(std::string_view character) {
  if (character.empty()) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(character.data());
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(bytes, i, static_cast<int32_t>(character.size()), c);
  // Looks only at the first scalar; marks after it do not matter. The numeric type covers more
  // than decimal digits, for example "½".
  return c >= 0 && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::vector<std::string> alphanumericRuns(std::string_view text) {
  // Repaired first, so malformed bytes become U+FFFD, which is a symbol and therefore separates
  // runs.
  const std::string valid = repairUtf8(text);
  const auto* bytes = reinterpret_cast<const uint8_t*>(valid.data());
  const auto length = static_cast<int32_t>(valid.size());
  std::vector<std::string> runs;
  int32_t runStart = 0;
  int32_t i = 0;
  while (i < length) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (isAlphanumericScalar(c)) continue;
    // In "ab-c" the hyphen is at 2, so "ab" is stored and the next run starts at 3. With two
    // separators in a row at equals runStart and nothing is stored.
    if (at > runStart) runs.push_back(valid.substr(static_cast<size_t>(runStart), static_cast<size_t>(at - runStart)));
    runStart = i;
  }
  // The last run has no separator after it and is stored here.
  if (length > runStart) runs.push_back(valid.substr(static_cast<size_t>(runStart)));
  return runs;
}

bool containsLetter(std::string_view text) {
  return anyScalar(text, [](UChar32 c) { return c >= 0 && (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0; });
}

bool hasCharacterPrefix(std::string_view text, std::string_view prefix) {
  const std::string composedText = nfc(text);
  const std::string composedPrefix = nfc(prefix);
  // Equal bytes in composed form are necessary but not enough; the rest checks that the prefix
  // does not stop inside a character.
  if (composedText.compare(0, composedPrefix.size(), composedPrefix) != 0) return false;
  if (composedPrefix.empty() || composedPrefix.size() == composedText.size()) return true;
  // In ASCII the only character that can be cut is "\r\n", so "a\r" is not a prefix of "a\r\n".
  if (isAscii(composedText))
    return !(composedText[composedPrefix.size() - 1] == '\r' && composedText[composedPrefix.size()] == '\n');
  // The prefix must end where a character ends: "e" does not begin "e" + a
  // combining accent.
  std::size_t consumed = 0;
  for (const auto& character : characters(composedText)) {
    consumed += character.size();
    // For the prefix "q" and a text of "q" plus U+0301, which has no single-scalar form, the first
    // character takes 3 bytes against a prefix of 1, so the answer is false.
    if (consumed >= composedPrefix.size()) return consumed == composedPrefix.size();
  }
  return false;
}

std::string capitalized(std::string_view text) {
  const UString source = toUtf16(text);
  UErrorCode status = U_ZERO_ERROR;
  // The whole word is one title-case unit and its very first character is
  // the one changed, even when it has no case ("1password" stays as it is).
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(
      ucasemap_open("", U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_BREAK_ADJUSTMENT, &status), &ucasemap_close);
  if (U_FAILURE(status)) return toUtf8(source);
  // ICU treats what it is given as one unit, so words are passed one at a time. The first
  // character is title-cased and the rest lower-cased: "hELLO wORLD" becomes "Hello World". A word
  // ICU cannot convert is kept unchanged.
  const auto titleCase = [&](const UString& word) -> UString {
    const auto* src = reinterpret_cast<const UChar*>(word.data());
    const auto srcLength = static_cast<int32_t>(word.size());
    UErrorCode error = U_ZERO_ERROR;
    const int32_t size = ucasemap_toTitle(map.get(), nullptr, 0, src, srcLength, &error);
    if (error != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(error)) return word;
    UString out(static_cast<size_t>(size), u'\0');
    error = U_ZERO_ERROR;
    ucasemap_toTitle(map.get(), reinterpret_cast<UChar*>(out.data()), size, src, srcLength, &error);
    return U_FAILURE(error) ? word : out;
  };
  UString out;
  out.reserve(source.size());
  std::size_t wordStart = 0;
  std::size_t i = 0;
  while (i < source.size()) {
    const std::size_t at = i;
    UChar32 c;
    // Reads a whole scalar, so i may advance by two units for a surrogate pair while at still
    // marks its start.
    U16_NEXT(source.data(), i, source.size(), c);
    if (!isWhitespaceOrNewline(c)) continue;
    if (at > wordStart) out += titleCase(source.substr(wordStart, at - wordStart));
    // Whitespace is copied as it stands, so runs of blanks and line breaks survive.
    out.append(source, at, i - at);
    wordStart = i;
  }
  if (source.size() > wordStart) out += titleCase(source.substr(wordStart));
  return toUtf8(out);
}


int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
  // A collator is not safe for concurrent use; each thread keeps its own,
  // made for the locale the process was started with.
  thread_local std::unique_ptr<UCollator, decltype(&ucol_close)> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    // The "C" locale maps to a POSIX tailoring that orders letters by case;
    // the root collation stands in for it.
    std::string locale = uloc_getDefault();
    if (locale.find("POSIX") != std::string::npos) locale.clear();
    std::unique_ptr<UCollator, decltype(&ucol_close)> made(ucol_open(locale.c_str(), &status), &ucol_close);
    // An empty collator is kept too: this thread then uses the fallback for its later calls
    // without trying to open one again.
    if (U_FAILURE(status)) made.reset();
    // Secondary strength ignores case but not accents: "a" equals "A" but differs from "á".
    if (made) ucol_setStrength(made.get(), UCOL_SECONDARY);
    return made;
  }();
  // The fallback also ignores case but orders by scalar value, not by the locale's alphabet.
  if (!collator) return canonicalCompare(lowercased(a), lowercased(b));
  const UString left = toUtf16(a);
  const UString right = toUtf16(b);
  const auto result =
      ucol_strcoll(collator.get(), reinterpret_cast<const UChar*>(left.data()), static_cast<int32_t>(left.size()),
                   reinterpret_cast<const UChar*>(right.data()), static_cast<int32_t>(right.size()));
  return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

}  // namespace corvane::platform

namespace corvane::platform {

std::string lettersMarksAndNumbersOnly(std::string_view text) {
  // Malformed bytes become U+FFFD here, a symbol, and are dropped with the other symbols below.
  const std::string source = repairUtf8(text);
  const auto* bytes = reinterpret_cast<const uint8_t*>(source.data());
  const auto length = static_cast<int32_t>(source.size());
  std::string out;
  int32_t at = 0;
  while (at < length) {
    const int32_t start = at;
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    // Keeps the same categories as alphanumericRuns but joins what is left: "a-b 2" gives "ab2".
    if ((U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0)
      out.append(source, static_cast<size_t>(start), static_cast<size_t>(at - start));
  }
  return out;
}

}  // namespace corvane::platform
