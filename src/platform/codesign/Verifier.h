// The one verifier of signature records: the record must be well formed, its
// signature must verify under a trusted key bound to the record's team, and
// its digest must match the opened executable.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/codesign/DigestCache.h"
#include "platform/codesign/Result.h"
#include "platform/codesign/SignatureCache.h"
#include "platform/codesign/SignedFile.h"
#include "platform/codesign/TrustedSigners.h"

namespace corvane::platform::codesign {

// What a verified record says about its program.
struct VerifiedSignature {
  std::string identifier;
  std::string teamIdentifier;
  nlohmann::json entitlements = nlohmann::json::object();
};

// What verification remembers between checks.
struct VerificationCache {
  explicit VerificationCache(std::size_t capacity = 256) : digests(capacity), signatures(capacity) {}
  DigestCache digests;
  SignatureCache signatures;
};

Result<VerifiedSignature> verifyRecord(std::string_view recordBytes, int executableFd,
                                       const TrustedSigners& trusted, VerificationCache& cache);
Result<VerifiedSignature> verifySignedFile(const SignedFile& file, const TrustedSigners& trusted,
                                           VerificationCache& cache);

}  // namespace corvane::platform::codesign
