// Signatures that verified, remembered so that a program that connects again
// and again is verified once. An entry is the SHA-256 of (public key,
// signature, message) and so stands for exactly that triple.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/codesign/BoundedMap.h"
#include "platform/codesign/DigestCache.h"
#include "platform/codesign/Ed25519.h"

namespace corvane::platform::codesign {

class SignatureCache {
 public:
  explicit SignatureCache(std::size_t capacity = 256) : verified_(capacity) {}

  // verifySignature, answered from memory when this triple verified before.
  bool verify(const PublicKey& key, std::string_view message, std::string_view signature);
  std::size_t size() const { return verified_.size(); }

 private:
  BoundedMap<Sha256, bool> verified_;
};

}  // namespace corvane::platform::codesign
