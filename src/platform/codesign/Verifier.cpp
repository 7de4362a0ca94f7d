// Verification of signature records.
#include "platform/codesign/Verifier.h"

#include "platform/codesign/Encoding.h"
#include "platform/codesign/SignatureRecord.h"

namespace corvane::platform::codesign {

Result<VerifiedSignature> verifyRecord(std::string_view recordBytes, int executableFd,
                                       const TrustedSigners& trusted, VerificationCache& cache) {
  auto record = parseRecord(recordBytes);
  if (!record) return record.error();
  const SignedPayload& payload = record->payload;
  // The signature is checked over payloadBytes rather than the parsed fields, and before the
  // executable is hashed, so a record without a trusted signature costs no file read.
  if (!trusted.verifies(payload.teamIdentifier, record->payloadBytes, record->signature, &cache.signatures))
    return Failure{"not signed by a trusted key of team " + payload.teamIdentifier};

  // Hashes the open descriptor, not a path, so the result concerns the very file the caller
  // opened.
  const auto digest = cache.digests.digest(executableFd);
  if (!digest) return Failure{"cannot read the executable"};
  // Compared as exact text, so the record's digest must use the same letter case as hexEncode.
  if (hexEncode(std::string_view(reinterpret_cast<const char*>(digest->data()), digest->size())) !=
      payload.digestHex)
    return Failure{"the executable does not match its signature"};
  return VerifiedSignature{payload.identifier, payload.teamIdentifier, payload.entitlements};
}

Result<VerifiedSignature> verifySignedFile(const SignedFile& file, const TrustedSigners& trusted,
                                           VerificationCache& cache) {
  // The record is itself a Result; its failure is passed on as the reason.
  if (!file.record) return file.record.error();
  return verifyRecord(*file.record, file.executable.get(), trusted, cache);
}

}  // namespace corvane::platform::codesign
