#include "records/JsonReader.h"

#include <limits>
#include <string>

namespace corvane::records {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Builds the tree as the library's own parser does, except that a number
// the library could only hold as a double is looked at once more.
class ExactNumberTreeBuilder : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
 public:
  using json_sax_dom_parser::json_sax_dom_parser;

  bool number_float(number_float_t value, const string_t& text) {
    const auto whole = exactWholeNumber(text);
    if (!whole) return json_sax_dom_parser::number_float(value, text);
    if (!whole->negative) return json_sax_dom_parser::number_unsigned(whole->magnitude);
    // Two's complement of a magnitude of at most 2^63.
    return json_sax_dom_parser::number_integer(static_cast<std::int64_t>(0 - whole->magnitude));
  }
};

}  // namespace

std::optional<ExactWhole> exactWholeNumber(std::string_view text) {
  std::size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  // The significant digits, integer and fraction parts together, and the
  // power of ten they are multiplied by.
  std::string digits;
  std::int64_t exponent = 0;
  const std::size_t integerStart = i;
  while (i < text.size() && isDigit(text[i])) digits.push_back(text[i++]);
  if (i == integerStart) return std::nullopt;
  if (i < text.size() && text[i] == '.') {
    ++i;
    const std::size_t fractionStart = i;
    while (i < text.size() && isDigit(text[i])) digits.push_back(text[i++]);
    if (i == fractionStart) return std::nullopt;
    exponent -= static_cast<std::int64_t>(i - fractionStart);
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    const std::size_t exponentStart = i;
    // Saturates far beyond any length a request can have, so that no
    // exponent text overflows.
    constexpr std::int64_t kSaturated = std::int64_t{1} << 40;
    std::int64_t written = 0;
    while (i < text.size() && isDigit(text[i])) {
      written = std::min(kSaturated, written * 10 + (text[i++] - '0'));
    }
    if (i == exponentStart) return std::nullopt;
    exponent += negativeExponent ? -written : written;
  }
  if (i != text.size()) return std::nullopt;

  const auto firstSignificant = digits.find_first_not_of('0');
  if (firstSignificant == std::string::npos) return ExactWhole{};  // zero, whatever its sign or exponent
  digits.erase(0, firstSignificant);
  while (digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  if (exponent < 0) return std::nullopt;  // a non-zero digit after the point
  // 2^64 - 1 has 20 digits.
  if (static_cast<std::int64_t>(digits.size()) + exponent > 20) return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto multiplyAdd = [&magnitude](unsigned digit) {
    return !__builtin_mul_overflow(magnitude, 10u, &magnitude) && !__builtin_add_overflow(magnitude, digit, &magnitude);
  };
  for (const char c : digits)
    if (!multiplyAdd(static_cast<unsigned>(c - '0'))) return std::nullopt;
  for (std::int64_t k = 0; k < exponent; ++k)
    if (!multiplyAdd(0)) return std::nullopt;
  if (negative && magnitude > (std::uint64_t{1} << 63)) return std::nullopt;
  return ExactWhole{negative, magnitude};
}

nlohmann::json parseJson(std::string_view bytes) {
  nlohmann::json result;
  ExactNumberTreeBuilder builder(result, /*allow_exceptions=*/true);
  nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &builder);
  return result;
}

}  // namespace corvane::records
