// Code objects over opened executables and their signed manifests.
#include "platform/codesign/SignedManifestCodeSigning.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <optional>

#include "platform/codesign/Files.h"
#include "platform/codesign/SignedFile.h"
#include "platform/codesign/TrustedSigners.h"
#include "platform/codesign/Verifier.h"

namespace corvane::platform {

namespace codesign {

// A program file opened once, with the record that claims it.
class ManifestStaticCode final : public StaticCode {
 public:
  ManifestStaticCode(SignedFile file, const CodeSigning* maker) : file(std::move(file)), maker(maker) {}
  const SignedFile file;
  // The layer that made this code verifies it once: the peer check asks for
  // validity and then for the signing information of the same code.
  const CodeSigning* const maker;
  mutable std::once_flag verifiedOnce;
  mutable std::optional<VerifiedSignature> verified;
};

}  // namespace codesign

namespace {

using codesign::ManifestStaticCode;
using codesign::SignedFile;
using codesign::VerifiedSignature;

class ManifestCode final : public CodeObject {
 public:
  explicit ManifestCode(std::shared_ptr<const ManifestStaticCode> code) : staticCode(std::move(code)) {}
  const std::shared_ptr<const ManifestStaticCode> staticCode;
};

std::optional<std::string> readLink(const std::string& path) {
  std::string target(4096, '\0');
  const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(n));
  return target;
}

// Field 22 of /proc/<pid>/stat: the start time in clock ticks after boot.
std::optional<std::uint64_t> readStartTicks(const std::string& statPath) {
  const auto text = codesign::readFileCapped(statPath, 4096);
  if (!text) return std::nullopt;
  // The command name (field 2) may hold spaces and parentheses.
  const auto close = text->rfind(") ");
  if (close == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*text).substr(close + 2);
  for (int field = 3; field < 22; ++field) {
    const auto space = rest.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(space + 1);
  }
  std::uint64_t ticks = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), ticks);
  if (error != std::errc() || end == rest.data() || (end != rest.data() + rest.size() && *end != ' '))
    return std::nullopt;
  return ticks;
}

std::uint64_t ticksToNs(std::uint64_t ticks) {
  const auto hz = static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
  return ticks / hz * 1'000'000'000u + ticks % hz * 1'000'000'000u / hz;
}

// A pidfd turns readable when its process has exited.
bool isAlive(int pidfd) {
  pollfd entry{pidfd, POLLIN, 0};
  return ::poll(&entry, 1, 0) == 0;
}

const ManifestStaticCode* manifestOf(const StaticCode& code) {
  return dynamic_cast<const ManifestStaticCode*>(&code);
}

const ManifestCode* manifestOf(const CodeObject& code) { return dynamic_cast<const ManifestCode*>(&code); }

CodeRef codeFor(UniqueFd executable, std::string path, const CodeSigning* maker) {
  struct stat st {};
  if (!executable || ::fstat(executable.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  return std::make_shared<const ManifestCode>(std::make_shared<const ManifestStaticCode>(
      codesign::signedFileForExecutable(std::move(executable), std::move(path)), maker));
}

}  // namespace

SignedManifestCodeSigning::SignedManifestCodeSigning(std::string trustedSignersPath, std::string procRoot)
    : trustedSignersPath_(std::move(trustedSignersPath)), procRoot_(std::move(procRoot)) {}

CodeRef SignedManifestCodeSigning::selfCode() {
  std::call_once(selfOnce_, [this] {
    const std::string link = procRoot_ + "/self/exe";
    UniqueFd executable(::open(link.c_str(), O_RDONLY | O_CLOEXEC));
    auto path = readLink(link);
    if (executable && path) self_ = codeFor(std::move(executable), std::move(*path), this);
  });
  return self_;
}

CodeRef SignedManifestCodeSigning::guestCode(const PeerToken& peer) {
  if (peer.peerGone || peer.pid <= 0 || peer.uid != ::getuid()) return nullptr;
  const std::string process = procRoot_ + "/" + std::to_string(peer.pid);

  const auto startedBefore = readStartTicks(process + "/stat");
  if (!startedBefore) return nullptr;
  UniqueFd executable(::open((process + "/exe").c_str(), O_RDONLY | O_CLOEXEC));
  auto path = readLink(process + "/exe");
  const auto startedAfter = readStartTicks(process + "/stat");
  // Another start time means another process behind the same pid; a start
  // after the token was read means the peer's pid was reused.
  if (!executable || !path || startedAfter != startedBefore) return nullptr;
  if (ticksToNs(*startedBefore) > peer.readAtBoottimeNs) return nullptr;
  // Checked last: while the pidfd's process lives, the pid cannot name another.
  if (peer.pidfd && !isAlive(*peer.pidfd)) return nullptr;
  return codeFor(std::move(executable), std::move(*path), this);
}

bool SignedManifestCodeSigning::checkValidity(const CodeObject& code, std::string_view requirement) {
  const auto* manifest = manifestOf(code);
  return requirement == kAnchorRequirement && manifest != nullptr && checkStaticValidity(*manifest->staticCode);
}

StaticCodeRef SignedManifestCodeSigning::staticCode(const CodeObject& code) {
  const auto* manifest = manifestOf(code);
  return manifest != nullptr ? manifest->staticCode : nullptr;
}

StaticCodeRef SignedManifestCodeSigning::staticCodeForPath(const std::string& path) {
  auto file = codesign::openSignedFile(path);
  if (!file) return nullptr;
  return std::make_shared<const ManifestStaticCode>(std::move(file).value(), this);
}

bool SignedManifestCodeSigning::checkStaticValidity(const StaticCode& code) {
  const auto* manifest = manifestOf(code);
  return manifest != nullptr && verify(*manifest).has_value();
}

nlohmann::json SignedManifestCodeSigning::signingInformation(const StaticCode& code) {
  const auto* manifest = manifestOf(code);
  if (manifest == nullptr) return nlohmann::json::object();
  const std::optional<VerifiedSignature> verified = verify(*manifest);
  if (!verified) return nlohmann::json::object();
  return {{signing_info::identifier, verified->identifier},
          {signing_info::teamIdentifier, verified->teamIdentifier},
          {signing_info::entitlements, verified->entitlements}};
}

std::optional<VerifiedSignature> SignedManifestCodeSigning::verifyNow(const codesign::SignedFile& file) {
  auto trusted = codesign::TrustedSigners::load(trustedSignersPath_);
  if (!trusted) return std::nullopt;
  auto verified = codesign::verifySignedFile(file, *trusted, cache_);
  if (!verified) return std::nullopt;
  return std::move(verified).value();
}

std::optional<VerifiedSignature> SignedManifestCodeSigning::verify(const ManifestStaticCode& manifest) {
  if (manifest.maker != this) return verifyNow(manifest.file);
  std::call_once(manifest.verifiedOnce, [&] { manifest.verified = verifyNow(manifest.file); });
  return manifest.verified;
}

}  // namespace corvane::platform
