// Memory of verified signatures.
#include "platform/codesign/SignatureCache.h"

#include <string>

namespace corvane::platform::codesign {

bool SignatureCache::verify(const PublicKey& key, std::string_view message, std::string_view signature) {
  if (signature.size() != kSignatureSize) return false;
  // Key and signature have fixed sizes, so the concatenation is unambiguous.
  std::string triple(reinterpret_cast<const char*>(key.data()), key.size());
  triple.append(signature).append(message);
  const Sha256 id = sha256Of(triple);
  if (verified_.find(id)) return true;
  if (!verifySignature(key, message, signature)) return false;
  verified_.insert(id, true);
  return true;
}

}  // namespace corvane::platform::codesign
