// The helper's JSON writer: compact output in the form the main application
// has always received. Members come out in the order they are written,
// "/" is escaped as "\/", doubles use the shortest round-trip form, invalid
// UTF-8 is repaired to U+FFFD, and a non-finite double fails the encoding.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::records {

class JsonWriter {
 public:
  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view name);

  void string(std::string_view text);
  void boolean(bool value);
  void integer(std::int64_t value);
  void unsignedInteger(std::uint64_t value);
  // Fails the whole encoding when the value is not finite.
  void number(double value);
  // Standard Base64 (RFC 4648 alphabet, no line breaks) as a JSON string.
  void base64(std::span<const std::uint8_t> bytes);

  // Set once a value could not be encoded; the output is then unusable.
  const std::optional<std::string>& failure() const { return failure_; }
  const std::string& output() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void beforeValue();
  void open(char bracket);
  void close(char bracket);

  std::string out_;
  std::vector<bool> hasMembers_;  // one entry per open object or array
  bool afterKey_ = false;
  std::optional<std::string> failure_;
};

// Appends text as a JSON string literal (quotes included).
void appendJsonString(std::string& out, std::string_view text);

// The platform's text form of a double: shortest round-trip digits, whole
// values without a fraction, exponent form outside [1e-4, 2^53).
std::string formatJsonDouble(double value);

}  // namespace corvane::records
