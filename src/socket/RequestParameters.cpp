/*
 * Looks up members of the parsed request and converts them only after checking their JSON type, so
 * a wrong type yields "not given" or the default instead of an exception. The readers share
 * requestValue, whose pointer leads into the request and is valid only while that object lives
 * unchanged; the texts handed out are copies. Both integer readers share one range-checked
 * conversion.
 */
#include "socket/RequestParameters.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::socket {

namespace {

// The number a JSON number or boolean stands for, truncated toward zero, when
// it fits the width of Int.
template <class Int>
std::optional<Int> wholeNumber(const nlohmann::json& value) {
  using Limits = std::numeric_limits<Int>;
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  // Must come before the signed test, which is also true for unsigned values: 2^63 read as int64
  // would turn negative. For a 32-bit Int, 3000000000 exceeds 2147483647 and gives none.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(Limits::max())) return std::nullopt;
    return static_cast<Int>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < Limits::min() || v > Limits::max()) return std::nullopt;
    return static_cast<Int>(v);
  }
  if (value.is_number_float()) {
    // Truncating before the range test lets -2147483648.9 pass as -2147483648 for 32 bits, where
    // the upper bound is 2^31. The test must precede the cast, which is undefined for a value out
    // of range.
    const double v = std::trunc(value.get<double>());
    // Both bounds are powers of two, so the comparison is exact.
    const double upper = std::ldexp(1.0, Limits::digits);
    if (!(v >= -upper && v < upper)) return std::nullopt;  // also rejects NaN
    return static_cast<Int>(v);
  }
  return std::nullopt;
}

}  // namespace

const nlohmann::json* requestValue(std::string_view key, const Request& request) {
  if (!request.is_object()) return nullptr;
  const auto it = request.find(key);
  // Null means the key is absent; a member holding JSON null gives a valid pointer, which the
  // callers' type checks turn away.
  return it == request.end() ? nullptr : &*it;
}

std::optional<std::string> textParameter(const Request& request, std::string_view key) {
  const auto* value = requestValue(key, request);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

bool flagParameter(const Request& request, std::string_view key, bool defaultValue) {
  const auto* value = requestValue(key, request);
  if (value == nullptr) return defaultValue;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) {
    // Compared as a double, so 1.0 is true, while 2 or 0.5 falls through to the default.
    const double number = value->get<double>();
    if (number == 1) return true;
    if (number == 0) return false;
  }
  return defaultValue;
}

std::optional<std::int64_t> int64Parameter(const Request& request, std::string_view key) {
  const auto* value = requestValue(key, request);
  return value ? wholeNumber<std::int64_t>(*value) : std::nullopt;
}

std::optional<std::int32_t> int32Parameter(const Request& request, std::string_view key) {
  const auto* value = requestValue(key, request);
  return value ? wholeNumber<std::int32_t>(*value) : std::nullopt;
}

std::vector<std::string> stringArrayParameter(const Request& request, std::string_view key) {
  std::vector<std::string> texts;
  const auto* value = requestValue(key, request);
  if (value == nullptr || !value->is_array()) return texts;
  texts.reserve(value->size());
  // Other elements are skipped without an error: ["a", 1, "b"] gives a and b, so positions may
  // differ from the array's.
  for (const auto& element : *value)
    if (element.is_string()) texts.push_back(element.get<std::string>());
  return texts;
}

bool allPathsAbsolute(const std::vector<std::string>& paths) {
  // Only the first character counts, so an empty path fails.
  return std::all_of(paths.begin(), paths.end(),
                     [](const std::string& path) { return path.starts_with('/'); });
}

}  // namespace corvane::socket
