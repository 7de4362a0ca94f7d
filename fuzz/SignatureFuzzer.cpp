// What the signature check reads from disk: signature records (with their
// payload and entitlements JSON) and the trusted-signers list. Every input
// goes to each decoder; what decodes is written again and must decode to the
// same thing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/codesign/SignatureRecord.h"
#include "platform/codesign/TrustedSigners.h"
#include "platform/codesign/UntrustedJson.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace codesign = corvane::platform::codesign;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (auto record = codesign::parseRecord(bytes)) {
    const auto again = codesign::parseRecord(codesign::encodeRecord(record->payloadBytes, record->signature));
    check(again && again->payloadBytes == record->payloadBytes && again->signature == record->signature &&
          again->payload.identifier == record->payload.identifier &&
          again->payload.teamIdentifier == record->payload.teamIdentifier &&
          again->payload.digestHex == record->payload.digestHex &&
          again->payload.entitlements == record->payload.entitlements);
  }

  const auto signers = codesign::TrustedSigners::parse(bytes);
  const std::string listed = codesign::formatTrustedSigners(signers.signers());
  check(codesign::formatTrustedSigners(codesign::TrustedSigners::parse(listed).signers()) == listed);

  (void)codesign::parseUntrustedJson(bytes);
  return 0;
}
