/*
 * Pins the exact JSON text that appendJsonString, formatJsonDouble and JsonWriter produce, and the
 * failure the writer records for numbers JSON cannot hold. The two free functions run over tables
 * of input and expected text. The writer is driven through begin, key, value and end calls in
 * document order, then read through output() or failure(). The tests share no writer, so none
 * depends on another having run.
 */
#include "records/JsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace corvane::records {
namespace {

std::string jsonQuoted(std::string_view text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

TEST(JsonWriter, EscapesStringsTheWayClientsExpect) {
  // The row of control characters gives its length of 3 because its first byte is NUL, which would
  // otherwise end the text at once and leave nothing to escape.
  const std::pair<std::string, std::string> rows[] = {
      {"/Users/a/b", R"("\/Users\/a\/b")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"Привет ✓ 😀", "\"Привет ✓ 😀\""},
  };
  for (const auto& [input, expected] : rows) EXPECT_EQ(jsonQuoted(input), expected);
}

TEST(JsonWriter, RepairsInvalidUtf8ToReplacementCharacters) {
  // One U+FFFD (EF BF BD) stands for each rejected byte, not for each bad sequence: F4 90 80 80
  // gives four of them and the cut-off E2 9C gives two. Literals are split before the letter b
  // because it would otherwise be read as another hex digit.
  const std::pair<std::string, std::string> rows[] = {
      {"a\xff" "b", "\"a\xEF\xBF\xBD" "b\""},                  // stray byte
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},            // overlong "/"
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // > U+10FFFF
      {"x\xE2\x9C", "\"x\xEF\xBF\xBD\xEF\xBF\xBD\""},          // truncated at the end
  };
  for (const auto& [input, expected] : rows) EXPECT_EQ(jsonQuoted(input), expected);
}

TEST(JsonWriter, WritesDoublesInShortestRoundTripForm) {
  // Whole values lose their fraction and negative zero keeps its sign. Exponents appear at 0.00001
  // and at 1e16, while 9007199254740991 is still written out in digits.
  const std::pair<double, std::string> rows[] = {
      {1714556400.0, "1714556400"}, {0.0, "0"},       {-0.0, "-0"},
      {0.1, "0.1"},                 {1.5, "1.5"},     {-2.25, "-2.25"},
      {0.0001, "0.0001"},           {0.00001, "1e-05"}, {1e16, "1e+16"},
      {9007199254740991.0, "9007199254740991"},     {1714556400.123, "1714556400.123"},
  };
  for (const auto& [value, expected] : rows) EXPECT_EQ(formatJsonDouble(value), expected) << value;
}

TEST(JsonWriter, NonFiniteDoubleFailsTheEncoding) {
  for (const double value : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
    JsonWriter writer;
    writer.beginObject();
    writer.key("x");
    // JSON has no spelling for NaN or infinity. The object is still closed normally, so the
    // failure has to outlast the calls that follow it.
    writer.number(value);
    writer.endObject();
    EXPECT_TRUE(writer.failure().has_value());
  }
}

TEST(JsonWriter, CompactObjectsAndArraysInWriteOrder) {
  JsonWriter w;
  w.beginObject();
  w.key("z");
  // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal, so
  // the minus sign could not simply be put before it.
  w.integer(-9223372036854775807 - 1);
  w.key("a");
  w.beginArray();
  w.unsignedInteger(18446744073709551615u);
  w.boolean(false);
  w.beginObject();
  w.endObject();
  w.beginArray();
  w.endArray();
  w.endArray();
  w.key("b/c");
  w.string("");
  w.endObject();
  EXPECT_FALSE(w.failure());
  EXPECT_EQ(w.output(), R"({"z":-9223372036854775808,"a":[18446744073709551615,false,{},[]],"b\/c":""})");
}

TEST(JsonWriter, Base64UsesTheStandardAlphabetWithEscapedSlashes) {
  // FF EF FF splits into the six-bit values 63, 62, 63, 63, which are the two non-alphanumeric
  // characters of the alphabet. The two bytes left over give AGE and one pad.
  const std::vector<std::uint8_t> bytes = {0xFF, 0xEF, 0xFF, 0x00, 'a'};
  JsonWriter w;
  w.base64(bytes);
  EXPECT_EQ(w.output(), R"("\/+\/\/AGE=")");
  JsonWriter empty;
  empty.base64({});
  EXPECT_EQ(empty.output(), R"("")");
}

}  // namespace
}  // namespace corvane::records
