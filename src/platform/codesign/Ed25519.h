// Ed25519 keys, signatures and their verification (OpenSSL EVP). The private
// key travels as PKCS#8 PEM text, the public key as its 32 raw bytes.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "platform/codesign/Result.h"

struct evp_pkey_st;

namespace corvane::platform::codesign {

using PublicKey = std::array<unsigned char, 32>;
inline constexpr std::size_t kSignatureSize = 64;

// A private Ed25519 key. Copies share the key.
class SigningKey {
 public:
  static Result<SigningKey> generate();
  // Accepts an unencrypted PKCS#8 PEM Ed25519 private key; never prompts.
  static Result<SigningKey> fromPem(std::string_view pem);

  std::string privateKeyPem() const;
  PublicKey publicKey() const;
  // The 64-byte signature of the message.
  Result<std::string> sign(std::string_view message) const;

 private:
  explicit SigningKey(std::shared_ptr<evp_pkey_st> key) : key_(std::move(key)) {}
  std::shared_ptr<evp_pkey_st> key_;
};

// True when the signature is a valid Ed25519 signature of the message under
// the key.
bool verifySignature(const PublicKey& key, std::string_view message, std::string_view signature);

}  // namespace corvane::platform::codesign
