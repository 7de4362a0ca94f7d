/*
 * Hashes through an OpenSSL context and remembers the first failure in failed_, after which
 * updates do nothing and no digest is given; finishing sets the same flag, so an object yields one
 * digest at most.
 */
#include "platform/data/Sha256.h"

#include <openssl/evp.h>

namespace corvane::platform {

struct Sha256::Context {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  failed_ = context_->context == nullptr || EVP_DigestInit_ex(context_->context, EVP_sha256(), nullptr) != 1;
}

// Defined here because unique_ptr needs the complete Context to delete it.
Sha256::~Sha256() = default;

bool Sha256::update(const void* bytes, std::size_t size) {
  if (!failed_ && EVP_DigestUpdate(context_->context, bytes, size) != 1) failed_ = true;
  return !failed_;
}

std::optional<Sha256::Digest> Sha256::finish() {
  Digest digest{};
  unsigned length = 0;
  if (failed_ || EVP_DigestFinal_ex(context_->context, digest.data(), &length) != 1 || length != digest.size())
    return std::nullopt;
  failed_ = true;  // finished: no further use
  return digest;
}

std::string lowercaseHex(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(size * 2, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // High half first: the byte 0xA5 becomes "a5".
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  return text;
}

}  // namespace corvane::platform
