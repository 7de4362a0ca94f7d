// Code signing: who signed a program, and whether that signature holds.
//
// The five operations the peer check and the application-identity rules need:
// the program's own code, the guest code of a socket peer, a validity check
// against a requirement, the static code of a code object, and its signing
// information. Linux has no code signing, so the production layer
// (SignedManifestCodeSigning) reads signed manifests and verifies them with
// Ed25519 under the keys of a trusted-signers file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/Result.h"

namespace corvane::platform {

// The identity of the process at the other end of a connected local socket.
struct PeerToken {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  // A pidfd for the peer when the kernel gives one (-1 otherwise); it pins
  // the process so that a recycled pid cannot stand in for it.
  std::shared_ptr<const int> pidfd;
  // Set when the pidfd came from the kernel with the credentials
  // (SO_PEERPIDFD): it names the very process that connected, so its pid
  // cannot have been reused while the pidfd says it is alive.
  bool pidfdFromConnection = false;
  // CLOCK_BOOTTIME at the moment the token was read, in nanoseconds: the
  // peer process must have started before it.
  std::uint64_t readAtBoottimeNs = 0;
  // Set when the kernel could name the peer but no longer give a pidfd for
  // it: the process is gone and its pid may already be someone else's.
  bool peerGone = false;
  // The last process id the kernel had handed out when the token was read
  // (right after the accept); -1 when unknown. A process with a later id
  // was started after the connection was accepted.
  pid_t lastPidAtRead = -1;
};

// The file a running program was started from, as the kernel names it.
struct ExecutableIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const ExecutableIdentity&, const ExecutableIdentity&) = default;
};

// Reads the peer of a connected local socket (SO_PEERCRED, SO_PEERPIDFD).
// Fails with the errno of the failing call.
Result<PeerToken, int> readPeerToken(int connectedFd);

// A running program, or a program file on disk.
class CodeObject {
 public:
  virtual ~CodeObject() = default;
};
class StaticCode {
 public:
  virtual ~StaticCode() = default;
};
using CodeRef = std::shared_ptr<const CodeObject>;
using StaticCodeRef = std::shared_ptr<const StaticCode>;

// Keys of the signing-information dictionary.
namespace signing_info {
inline constexpr std::string_view identifier = "identifier";
inline constexpr std::string_view teamIdentifier = "teamid";
inline constexpr std::string_view entitlements = "entitlements-dict";
}  // namespace signing_info

// The only requirement text the layer understands: a valid signature under a
// trusted key that is bound to the record's team.
inline constexpr std::string_view kAnchorRequirement = "anchor apple generic";

class CodeSigning {
 public:
  virtual ~CodeSigning() = default;
  // The running program's own code; null when it cannot be found.
  virtual CodeRef selfCode() = 0;
  // The code of the peer a token names; null when it cannot be found.
  virtual CodeRef guestCode(const PeerToken& peer) = 0;
  // True when the code's signature is valid and satisfies the requirement.
  virtual bool checkValidity(const CodeObject& code, std::string_view requirement) = 0;
  // The code on disk behind a code object; null on failure.
  virtual StaticCodeRef staticCode(const CodeObject& code) = 0;
  // The static code of a path (an executable or an application bundle).
  virtual StaticCodeRef staticCodeForPath(const std::string& path) = 0;
  // True when the static code's signature verifies (no requirement, program
  // resources not validated).
  virtual bool checkStaticValidity(const StaticCode& code) = 0;
  // A loosely typed dictionary of the signing information (the keys of
  // signing_info); empty on failure or when the signature does not verify.
  virtual nlohmann::json signingInformation(const StaticCode& code) = 0;
  // Why the static code's signature does not verify, for the log; empty when
  // it verifies or the layer cannot tell.
  virtual std::string signatureFailure(const StaticCode&) { return {}; }
  // The executable file behind a running code object, when the layer knows it.
  virtual std::optional<ExecutableIdentity> executableIdentity(const CodeObject&) { return std::nullopt; }
  // Called with the reason whenever the layer reads its list of trusted
  // signers and refuses it (for the log), from the thread that read it.
  virtual void observeTrustListRefusals(std::function<void(const std::string& reason)>) {}
};

}  // namespace corvane::platform
