// The trusted-signers list: the public keys whose signatures count, each bound
// to one team. One "<TEAM> <Base64 of the 32-byte Ed25519 public key>" per
// line; "#" comments, blank lines and malformed lines are ignored.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/Clock.h"
#include "platform/codesign/Ed25519.h"
#include "platform/codesign/FileStamp.h"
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
  explicit TrustedSigners(std::vector<TrustedSigner> signers, std::vector<std::size_t> skippedLines = {})
      : signers_(std::move(signers)), skippedLines_(std::move(skippedLines)) {}

  // Reads the list. The file must be a regular file owned by root or by the
  // current user and writable by nobody else; otherwise it is refused.
  static Result<TrustedSigners> load(const std::string& path);
  static TrustedSigners parse(std::string_view text);

  // True when a key bound to the team verifies the signature of the message.
  bool verifies(std::string_view team, std::string_view message, std::string_view signature,
                SignatureCache* cache = nullptr) const;

  const std::vector<TrustedSigner>& signers() const { return signers_; }
  bool empty() const { return signers_.empty(); }
  // 1-based numbers of the lines that are neither blank, a comment, nor a
  // "<team> <Base64 key>" pair; they were left out.
  const std::vector<std::size_t>& skippedLines() const { return skippedLines_; }

 private:
  std::vector<TrustedSigner> signers_;
  std::vector<std::size_t> skippedLines_;
};

// The list at one path, read again only when the file's stamp changed, so
// the peer check does not read and parse it for every connection. A refusal
// is remembered the same way: fixing the file's owner or mode changes its
// stamp, and the next check reads it again.
class TrustedSignersCache {
 public:
  explicit TrustedSignersCache(std::string path, const Clock& clock = systemClock())
      : path_(std::move(path)), clock_(clock) {}

  struct Snapshot {
    FileStamp stamp;  // the file as judged
    std::shared_ptr<const Result<TrustedSigners>> list;
  };
  Snapshot current();
  const std::string& path() const { return path_; }
  // Called with the reason each time the file is read and refused, once per
  // state of the file (a refused file read again unchanged says nothing new).
  // The call comes from whichever thread read the file, outside the lock.
  using RefusalObserver = std::function<void(const std::string& reason)>;
  void observeRefusals(RefusalObserver observer);
  // How many times the file was read (for tests).
  std::size_t loads() const;

 private:
  const std::string path_;
  const Clock& clock_;
  mutable std::mutex mutex_;
  std::optional<Snapshot> cached_;
  std::size_t loads_ = 0;
  RefusalObserver refusalObserver_;
  std::optional<FileStamp> lastRefused_;
};

// $CORVANE_TRUSTED_SIGNERS when set and not empty, else the default path.
std::string trustedSignersPath();

// One line per signer; the file gets mode 0644.
std::string formatTrustedSigners(const std::vector<TrustedSigner>& signers);
Status writeTrustedSigners(const std::string& path, const std::vector<TrustedSigner>& signers);

}  // namespace corvane::platform::codesign
