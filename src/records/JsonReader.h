// The helper's JSON reader for what arrives from outside. It differs from
// the library's plain parse in one way: a number written with a fraction or
// an exponent, or too long for 64 bits, is judged on its exact decimal text.
// When that text stands for a whole number from -2^63 to 2^64 - 1 it is kept
// as an integer (3.0, 1e3 and -9223372036854775808.0 are integers); anything
// else stays a double, even one that rounds to a whole double, so that
// -9223372036854775809 or 3.0000000000000001 are never taken as whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvane::records {

struct ExactWhole {
  bool negative = false;      // never set for zero
  std::uint64_t magnitude = 0;
};

// The whole number a JSON number text stands for exactly, when it lies from
// -2^63 to 2^64 - 1; none when the text has a fractional part, lies outside
// that range, or is not a JSON number.
std::optional<ExactWhole> exactWholeNumber(std::string_view text);

// Parses JSON as nlohmann::json::parse does with exceptions (throwing its
// parse errors), with numbers read as above.
nlohmann::json parseJson(std::string_view bytes);

}  // namespace corvane::records
