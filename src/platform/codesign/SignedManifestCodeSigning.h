// The production code-signing layer: programs carry signed manifests (see
// codesign/SignedFile.h) that count only when they verify under a key of the
// trusted-signers list bound to the manifest's team.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/codesign/CodeSigning.h"
#include "platform/runtime/Clock.h"
#include "platform/codesign/BoundedMap.h"
#include "platform/codesign/FileStamp.h"
#include "platform/codesign/TrustedSigners.h"
#include "platform/codesign/Verifier.h"

namespace corvane::platform {

namespace codesign {
class ManifestStaticCode;

// Everything the verdict on a running peer depends on: its executable, the
// record that claims it (the sidecar, or the bundle's Info.plist and record),
// and the trusted-signers list. Equal keys give equal verdicts.
struct VerdictKey {
  std::string executablePath;
  FileStamp executable;
  FileStamp sidecar;
  FileStamp bundleInfo;
  FileStamp bundleRecord;
  FileStamp trustedSigners;
  auto operator<=>(const VerdictKey&) const = default;
};
}

class SignedManifestCodeSigning final : public CodeSigning {
 public:
  // The trusted-signers list is read again whenever it changed, so a changed
  // list counts without a restart. procRoot stands in for /proc in tests.
  explicit SignedManifestCodeSigning(std::string trustedSignersPath, std::string procRoot = "/proc",
                                     const Clock& clock = systemClock());

  // /proc/self/exe, opened on the first call; later calls give the same code.
  CodeRef selfCode() override;
  // Only peers of our own uid. The executable is opened once through
  // /proc/<pid>/exe and the token's pidfd must still be alive afterwards.
  // Without a pidfd from the connection, the process start time must also be
  // the same before and after, and not later than the token. Any doubt gives
  // null. A peer whose executable, record and trusted list are unchanged
  // since it last verified gets that verdict without reading the record.
  CodeRef guestCode(const PeerToken& peer) override;
  // Only kAnchorRequirement is understood; any other text fails.
  bool checkValidity(const CodeObject& code, std::string_view requirement) override;
  StaticCodeRef staticCode(const CodeObject& code) override;
  StaticCodeRef staticCodeForPath(const std::string& path) override;
  bool checkStaticValidity(const StaticCode& code) override;
  // Identifier, team and entitlements of a manifest that verifies; an empty
  // object otherwise, so an unsigned or forged manifest names no team.
  nlohmann::json signingInformation(const StaticCode& code) override;
  std::string signatureFailure(const StaticCode& code) override;
  // The device and inode of the executable opened for the code.
  std::optional<ExecutableIdentity> executableIdentity(const CodeObject& code) override;
  // Each state of the trusted-signers file that is read and refused.
  void observeTrustListRefusals(std::function<void(const std::string& reason)> observer) override {
    trustedSigners_.observeRefusals(std::move(observer));
  }

  // Hashes an executable into the digest cache, so that the first check of a
  // program that is about to connect does not hash it (a check that needs the
  // digest meanwhile waits for this one).
  void hashAhead(const std::string& executablePath);
  // How many peer verdicts are remembered (for tests).
  std::size_t rememberedVerdicts() const;

 private:
  std::optional<codesign::VerifiedSignature> verify(const codesign::ManifestStaticCode& code);
  codesign::Result<codesign::VerifiedSignature> judge(const codesign::ManifestStaticCode& code);
  codesign::Result<codesign::VerifiedSignature> verifyNow(const codesign::SignedFile& file);
  std::optional<codesign::VerdictKey> verdictKey(int executableFd, const std::string& path);

  codesign::TrustedSignersCache trustedSigners_;
  const std::string procRoot_;
  const Clock& clock_;
  codesign::VerificationCache cache_;
  codesign::BoundedMap<codesign::VerdictKey, codesign::VerifiedSignature> verdicts_{256};
  std::once_flag selfOnce_;
  CodeRef self_;
};

}  // namespace corvane::platform
