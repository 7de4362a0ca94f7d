// The production code-signing layer: programs carry signed manifests (see
// codesign/SignedFile.h) that count only when they verify under a key of the
// trusted-signers list bound to the manifest's team.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/CodeSigning.h"
#include "platform/codesign/Verifier.h"

namespace corvane::platform {

namespace codesign {
class ManifestStaticCode;
}

class SignedManifestCodeSigning final : public CodeSigning {
 public:
  // The trusted-signers list is read at each check, so a changed list counts
  // without a restart. procRoot stands in for /proc in tests.
  explicit SignedManifestCodeSigning(std::string trustedSignersPath, std::string procRoot = "/proc");

  // /proc/self/exe, opened on the first call; later calls give the same code.
  CodeRef selfCode() override;
  // Only peers of our own uid. The executable is opened once through
  // /proc/<pid>/exe; the process start time must be the same before and
  // after, not later than the token, and the token's pidfd must still be
  // alive. Any doubt gives null.
  CodeRef guestCode(const PeerToken& peer) override;
  // Only kAnchorRequirement is understood; any other text fails.
  bool checkValidity(const CodeObject& code, std::string_view requirement) override;
  StaticCodeRef staticCode(const CodeObject& code) override;
  StaticCodeRef staticCodeForPath(const std::string& path) override;
  bool checkStaticValidity(const StaticCode& code) override;
  // Identifier, team and entitlements of a manifest that verifies; an empty
  // object otherwise, so an unsigned or forged manifest names no team.
  nlohmann::json signingInformation(const StaticCode& code) override;

 private:
  std::optional<codesign::VerifiedSignature> verify(const codesign::ManifestStaticCode& code);
  std::optional<codesign::VerifiedSignature> verifyNow(const codesign::SignedFile& file);

  const std::string trustedSignersPath_;
  const std::string procRoot_;
  codesign::VerificationCache cache_;
  std::once_flag selfOnce_;
  CodeRef self_;
};

}  // namespace corvane::platform
