// The trusted-signers list: the public keys whose signatures count, each bound
// to one team. One "<TEAM> <Base64 of the 32-byte Ed25519 public key>" per
// line; "#" comments, blank lines and malformed lines are ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/codesign/Ed25519.h"
#include "platform/codesign/Result.h"
#include "platform/codesign/SignatureCache.h"

namespace corvane::platform::codesign {

// Where production installs keep the list (owned by root).
inline constexpr std::string_view kDefaultTrustedSignersPath = "/etc/corvane/trusted-signers";
// Names another list, for development set-ups and tests.
inline constexpr const char* kTrustedSignersVariable = "CORVANE_TRUSTED_SIGNERS";

struct TrustedSigner {
  std::string teamIdentifier;
  PublicKey publicKey{};
};

class TrustedSigners {
 public:
  TrustedSigners() = default;
  explicit TrustedSigners(std::vector<TrustedSigner> signers) : signers_(std::move(signers)) {}

  // Reads the list. The file must be a regular file owned by root or by the
  // current user and writable by nobody else; otherwise it is refused.
  static Result<TrustedSigners> load(const std::string& path);
  static TrustedSigners parse(std::string_view text);

  // True when a key bound to the team verifies the signature of the message.
  bool verifies(std::string_view team, std::string_view message, std::string_view signature,
                SignatureCache* cache = nullptr) const;

  const std::vector<TrustedSigner>& signers() const { return signers_; }
  bool empty() const { return signers_.empty(); }

 private:
  std::vector<TrustedSigner> signers_;
};

// $CORVANE_TRUSTED_SIGNERS when set and not empty, else the default path.
std::string trustedSignersPath();

// One line per signer; the file gets mode 0644.
std::string formatTrustedSigners(const std::vector<TrustedSigner>& signers);
Status writeTrustedSigners(const std::string& path, const std::vector<TrustedSigner>& signers);

}  // namespace corvane::platform::codesign
