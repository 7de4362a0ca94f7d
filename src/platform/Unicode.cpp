/*
 * Validates, repairs, normalizes, compares, lowercases, counts and trims UTF-8 text with ICU.
 * Normalizing and lowercasing go through UTF-16: toUtf16() turns invalid bytes into U+FFFD, the
 * ICU call runs, and toUtf8() converts back. ASCII takes a short cut where the result is known
 * without ICU. Conversions are made twice, first without a buffer to learn the length, then to
 * fill one of that size.
 */
#include "platform/Unicode.h"

#include <unicode/ubrk.h>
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
  u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                       nullptr, &status);
  // The sizing call is expected to report an overflow, as it has no buffer. The status must then
  // be reset, because ICU functions return at once when handed a failure.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
  UString out(static_cast<size_t>(length), u'\0');
  status = U_ZERO_ERROR;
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
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
  std::string out(static_cast<size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), length, nullptr, reinterpret_cast<const UChar*>(text.data()),
              static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return {};
  return out;
}

// Composes, for example, e and U+0301 (two units) into U+00E9 (one unit). If ICU fails, the text
// comes back unchanged.
UString nfc16(const UString& text) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* composer = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) return text;
  const auto* source = reinterpret_cast<const UChar*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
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
  // Tab to carriage return and U+0085 are control characters by category, so the separator test
  // below would miss them.
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
  const auto type = u_charType(c);
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    // Moves i past the sequence and makes c negative when it is ill-formed, such as an overlong
    // form or an encoded surrogate.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string repairUtf8(std::string_view text) {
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
  // NFC leaves ASCII alone, so two different ASCII strings cannot be equivalent. In other text
  // invalid bytes become U+FFFD first, so the lone bytes 0x80 and 0x81 compare equal.
  if (isAscii(a) && isAscii(b)) return false;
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
  // Lowercasing can change the number of units, so the source length would not do as the buffer
  // size.
  const int32_t needed = u_strToLower(nullptr, 0, src, srcLength, "", &status);
  // On failure the text keeps its case but is still made valid UTF-8.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return repairUtf8(text);
  UString out(static_cast<size_t>(needed), u'\0');
  status = U_ZERO_ERROR;
  u_strToLower(reinterpret_cast<UChar*>(out.data()), needed, src, srcLength, "", &status);
  if (U_FAILURE(status)) return repairUtf8(text);
  return toUtf8(out);
}

// Counts user-perceived characters: e followed by U+0301 is one. Without a break iterator the
// count falls back to UTF-16 units.
std::size_t characterCount(std::string_view text) {
  const UString source = toUtf16(text);
  if (source.empty()) return 0;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks(
      ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(source.data()),
                static_cast<int32_t>(source.size()), &status),
      &ubrk_close);
  if (U_FAILURE(status) || !breaks) return source.size();
  std::size_t count = 0;
  // Each call returns the boundary after a character and the one at 0 is skipped, so "ab" gives 1,
  // 2, then the end: a count of 2.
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
    // An invalid byte ends the trimming and is kept.
    if (c < 0 || !isWhitespaceOrNewline(c)) break;
    begin = next;
  }
  int32_t end = length;
  // Stops at begin, so text of nothing but blanks gives an empty string. A space, "a" and a
  // newline have begin 1 and end 2, which leaves "a".
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, 0, previous, c);
    if (c < 0 || !isWhitespaceOrNewline(c)) break;
    end = previous;
  }
  return std::string(text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

}  // namespace corvane::platform

namespace corvane::platform {

// After the repair the loop meets only valid characters, and U+FFFD is a symbol, so former invalid
// bytes drop out. Marks stay, which keeps combining accents on their letters; "a-1 b" gives "a1b".
std::string lettersMarksAndNumbersOnly(std::string_view text) {
  const std::string source = repairUtf8(text);
  const auto* bytes = reinterpret_cast<const uint8_t*>(source.data());
  const auto length = static_cast<int32_t>(source.size());
  std::string out;
  int32_t at = 0;
  while (at < length) {
    const int32_t start = at;
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    if ((U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0)
      out.append(source, static_cast<size_t>(start), static_cast<size_t>(at - start));
  }
  return out;
}

}  // namespace corvane::platform
