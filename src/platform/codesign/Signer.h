// Signing programs: key pairs, signing an executable or an application
// bundle, and verifying the result. Used by the corvane-sign tool and by
// tests that sign copies of programs with freshly generated keys.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/codesign/Ed25519.h"
#include "platform/codesign/Result.h"
#include "platform/codesign/TrustedSigners.h"
#include "platform/codesign/Verifier.h"

namespace corvane::platform::codesign {

struct KeyPair {
  std::string privateKeyPem;
  std::string publicKeyBase64;  // the form trusted-signers files list
};

Result<KeyPair> generateKeyPair();
std::string publicKeyBase64(const PublicKey& key);
Result<PublicKey> parsePublicKey(std::string_view base64);

struct SigningRequest {
  std::string identifier;
  std::string teamIdentifier;
  nlohmann::json entitlements = nlohmann::json::object();
};

// Each gives the path of the record written (mode 0644, replaced atomically).
// An executable gets "<path>.codesig"; a bundle gets
// "Contents/_CodeSignature/CodeSignature.json" covering its main executable.
Result<std::string> signExecutable(const std::string& path, const SigningKey& key,
                                   const SigningRequest& request);
Result<std::string> signBundle(const std::string& bundlePath, const SigningKey& key,
                               const SigningRequest& request);
// A folder is signed as a bundle, anything else as an executable.
Result<std::string> signPath(const std::string& path, const SigningKey& key, const SigningRequest& request);

// Verifies an executable or a bundle under the trusted-signers file at
// trustedSignersPath; the failure says why it does not verify.
Result<VerifiedSignature> verifyPath(const std::string& path, const std::string& trustedSignersPath);

}  // namespace corvane::platform::codesign
