#include "platform/codesign/SystemCodeSigning.h"

#include "platform/codesign/SignedManifestCodeSigning.h"
#include "platform/codesign/TrustedSigners.h"

namespace corvane::platform {

CodeSigning& systemCodeSigning() {
  static CodeSigning* const instance = new SignedManifestCodeSigning(codesign::trustedSignersPath());
  return *instance;
}

}  // namespace corvane::platform
