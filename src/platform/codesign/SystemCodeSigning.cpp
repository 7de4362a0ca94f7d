/*
 * Both functions below reach one lazily built object, so a digest hashed ahead lands in the same
 * object that later checks ask.
 */
#include "platform/codesign/SystemCodeSigning.h"

#include "platform/codesign/SignedManifestCodeSigning.h"
#include "platform/codesign/TrustedSigners.h"

namespace corvane::platform {

namespace {
SignedManifestCodeSigning& manifestSigning() {
  // The path is read once, at the first call; later changes to the environment variable have no
  // effect.
  static auto* const instance = new SignedManifestCodeSigning(codesign::trustedSignersPath());
  return *instance;
}
}  // namespace

CodeSigning& systemCodeSigning() { return manifestSigning(); }

void hashAheadForPeerCheck(const std::string& executablePath) { manifestSigning().hashAhead(executablePath); }

}  // namespace corvane::platform
