/*
 * Builds JSON text by appending straight to one string, with no tree in between. Values, keys and
 * opening brackets first pass through beforeValue, which uses a stack of open containers and an
 * after-key flag to decide whether a comma is due. Callers must pair each begin with its end and
 * follow each key with one value. A non-finite double records a message while writing goes on, so
 * failure() has to be checked before the output is used.
 */
#include "records/JsonWriter.h"

#include <openssl/evp.h>

#include <array>
#include <charconv>
#include <cmath>

namespace corvane::records {

namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at the start of text, or 0 when
// it is not well formed (overlong forms, surrogates and values above
// U+10FFFF included).
std::size_t validSequenceLength(std::string_view text) {
  // Reads text[0] at once, so text must not be empty. The cast keeps bytes from 0x80 up from
  // comparing as negative where char is signed.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // Below 0xA0 the sequence would be an overlong form of a two-byte character; the 0xED limit
    // shuts out the surrogates from U+D800.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // 0xF0 needs 0x90 or more to reach U+10000, and 0xF4 ends at 0x8F, which is U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text.front());
    if (c >= 0x80) {
      const std::size_t length = validSequenceLength(text);
      if (length == 0) {
        out.append(kReplacement);
        // Only one byte is dropped, so reading resumes at the next: E2 82 41 gives two replacement
        // characters, then "A".
        text.remove_prefix(1);
      } else {
        out.append(text.substr(0, length));
        text.remove_prefix(length);
      }
      continue;
    }
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '/': out.append("\\/"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        if (c < 0x20) {
          out.append("\\u00");
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    text.remove_prefix(1);
  }
  out.push_back('"');
}

std::string formatJsonDouble(double value) {
  std::array<char, 64> buffer{};
  const double magnitude = std::fabs(value);
  // Zero is named separately because it lies below 1e-4. So 3.0 gives "3", while 0.00001 gives
  // "1e-05".
  const bool plain = value == 0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
  const auto format = plain ? std::chars_format::fixed : std::chars_format::scientific;
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format);
  return std::string(buffer.data(), result.ptr);
}

void JsonWriter::beforeValue() {
  // The key already wrote any comma, so its value must not add one. In {"a":1,"b":2} the comma
  // comes from key("b").
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!hasMembers_.empty()) {
    if (hasMembers_.back()) out_.push_back(',');
    hasMembers_.back() = true;
  }
}

void JsonWriter::open(char bracket) {
  beforeValue();
  out_.push_back(bracket);
  // Pushed after beforeValue, which has to mark the enclosing container rather than this new one.
  hasMembers_.push_back(false);
}

void JsonWriter::close(char bracket) {
  hasMembers_.pop_back();
  out_.push_back(bracket);
}

void JsonWriter::beginObject() { open('{'); }
void JsonWriter::endObject() { close('}'); }
void JsonWriter::beginArray() { open('['); }
void JsonWriter::endArray() { close(']'); }

void JsonWriter::key(std::string_view name) {
  beforeValue();
  appendJsonString(out_, name);
  out_.push_back(':');
  afterKey_ = true;
}

void JsonWriter::string(std::string_view text) {
  beforeValue();
  appendJsonString(out_, text);
}

void JsonWriter::boolean(bool value) {
  beforeValue();
  out_.append(value ? "true" : "false");
}

void JsonWriter::integer(std::int64_t value) {
  beforeValue();
  out_.append(std::to_string(value));
}

void JsonWriter::unsignedInteger(std::uint64_t value) {
  beforeValue();
  out_.append(std::to_string(value));
}

void JsonWriter::number(double value) {
  beforeValue();
  if (!std::isfinite(value)) {
    if (!failure_)
      failure_ = "Unable to encode " + std::string(std::isnan(value) ? "Double.nan" : "Double.infinity") +
                 " directly in JSON.";
    // A placeholder keeps the text well formed after a failure; only the first failure's message
    // is kept.
    out_.append("null");
    return;
  }
  out_.append(formatJsonDouble(value));
}

void JsonWriter::base64(std::span<const std::uint8_t> bytes) {
  // Four characters for every three bytes begun: 5 bytes give 4 * (7 / 3) = 8. EVP_EncodeBlock
  // also writes a closing NUL, which lands on the string's own terminator.
  std::string encoded(4 * ((bytes.size() + 2) / 3), '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), bytes.data(),
                                     static_cast<int>(bytes.size()));
  encoded.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  string(encoded);
}

}  // namespace corvane::records
