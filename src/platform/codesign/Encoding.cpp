// Base64 and hex for signature records.
#include "platform/codesign/Encoding.h"

#include <openssl/evp.h>

#include <limits>

namespace corvane::platform::codesign {

std::string base64Encode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0 || text.size() > std::numeric_limits<int>::max()) return std::nullopt;
  const std::size_t body = text.find_last_not_of('=') + 1;  // npos + 1 == 0
  const std::size_t padding = text.size() - body;
  if (padding > 2) return std::nullopt;
  if (text.empty()) return std::string();

  std::string out(3 * (text.size() / 4), '\0');
  // EVP_DecodeBlock counts the padding as zero bytes; they are cut below.
  const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
  if (written < 0 || static_cast<std::size_t>(written) != out.size()) return std::nullopt;
  out.resize(out.size() - padding);
  // Canonical form only: this also rejects characters outside the alphabet,
  // white space, and stray bits in the last character.
  if (base64Encode(out) != text) return std::nullopt;
  return out;
}

std::string hexEncode(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0f]);
  }
  return out;
}

}  // namespace corvane::platform::codesign
