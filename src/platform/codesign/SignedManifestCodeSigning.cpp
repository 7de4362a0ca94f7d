// Code objects over opened executables and their signed manifests.
#include "platform/codesign/SignedManifestCodeSigning.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>

#include "platform/Result.h"
#include "platform/codesign/Files.h"
#include "platform/codesign/SignedFile.h"
#include "platform/codesign/TrustedSigners.h"
#include "platform/codesign/Verifier.h"

namespace corvane::platform {

namespace codesign {

// A program file opened once, with the record that claims it.
class ManifestStaticCode final : public StaticCode {
 public:
  ManifestStaticCode(SignedFile file, const CodeSigning* maker, std::optional<VerdictKey> key = std::nullopt)
      : file(std::move(file)), maker(maker), key(std::move(key)) {}
  const SignedFile file;
  // The layer that made this code verifies it once: the peer check asks for
  // validity and then for the signing information of the same code.
  const CodeSigning* const maker;
  // For a running peer: everything its verdict depends on, as seen when it
  // was looked up.
  const std::optional<VerdictKey> key;
  mutable std::mutex mutex;
  mutable std::optional<Result<VerifiedSignature>> verdict;
};

}  // namespace codesign

namespace {

using codesign::FileStamp;
using codesign::ManifestStaticCode;
using codesign::SignedFile;
using codesign::VerdictKey;
using codesign::VerifiedSignature;

class ManifestCode final : public CodeObject {
 public:
  explicit ManifestCode(std::shared_ptr<const ManifestStaticCode> code) : staticCode(std::move(code)) {}
  const std::shared_ptr<const ManifestStaticCode> staticCode;
};

std::optional<std::string> readLink(const std::string& path) {
  // Read for every connection: into the stack, and only the link is copied.
  char target[4096];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return std::nullopt;
  return std::string(target, static_cast<std::size_t>(n));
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

bool anyChangedRecently(const VerdictKey& key, const Clock& clock) {
  for (const FileStamp* stamp : {&key.executable, &key.sidecar, &key.bundleInfo, &key.bundleRecord, &key.trustedSigners})
    if (codesign::changedRecently(*stamp, clock)) return true;
  return false;
}

}  // namespace

SignedManifestCodeSigning::SignedManifestCodeSigning(std::string trustedSignersPath, std::string procRoot,
                                                     const Clock& clock)
    : trustedSigners_(std::move(trustedSignersPath), clock), procRoot_(std::move(procRoot)), clock_(clock) {}

std::optional<VerdictKey> SignedManifestCodeSigning::verdictKey(int executableFd, const std::string& path) {
  VerdictKey key;
  key.executablePath = path;
  key.executable = codesign::stampOfFd(executableFd);
  if (key.executable.error != 0 || !S_ISREG(key.executable.mode)) return std::nullopt;
  key.sidecar = codesign::stampOfPath(codesign::sidecarPath(path));
  // Without a sidecar, the record of the bundle whose main executable this
  // is decides, through the bundle's Info.plist.
  if (key.sidecar.error == ENOENT) {
    if (const auto bundle = codesign::enclosingBundle(path)) {
      key.bundleInfo = codesign::stampOfPath(*bundle + "/Contents/Info.plist");
      key.bundleRecord = codesign::stampOfPath(codesign::bundleRecordPath(*bundle));
    }
  }
  key.trustedSigners = codesign::stampOfPath(trustedSigners_.path());
  return key;
}

std::size_t SignedManifestCodeSigning::rememberedVerdicts() const { return verdicts_.size(); }

void SignedManifestCodeSigning::hashAhead(const std::string& executablePath) {
  auto fd = codesign::openRegularFile(executablePath);
  if (fd) ignoreResult(cache_.digests.digest(fd->get()), "only the cached digest is wanted, for later");
}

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

  UniqueFd executable;
  std::optional<std::string> path;
  if (peer.pidfd && peer.pidfdFromConnection) {
    // The pidfd names the process that connected; while it is alive its pid
    // names nobody else, so what was opened belongs to it.
    executable.reset(::open((process + "/exe").c_str(), O_RDONLY | O_CLOEXEC));
    path = readLink(process + "/exe");
    if (!executable || !path || !isAlive(*peer.pidfd)) return nullptr;
  } else {
    const auto startedBefore = readStartTicks(process + "/stat");
    if (!startedBefore) return nullptr;
    executable.reset(::open((process + "/exe").c_str(), O_RDONLY | O_CLOEXEC));
    path = readLink(process + "/exe");
    const auto startedAfter = readStartTicks(process + "/stat");
    // Another start time means another process behind the same pid; a start
    // after the token was read means the peer's pid was reused.
    if (!executable || !path || startedAfter != startedBefore) return nullptr;
    if (ticksToNs(*startedBefore) > peer.readAtBoottimeNs) return nullptr;
    // Checked last: while the pidfd's process lives, the pid cannot name another.
    if (peer.pidfd && !isAlive(*peer.pidfd)) return nullptr;
  }

  auto key = verdictKey(executable.get(), *path);
  if (!key) return nullptr;
  if (auto verified = verdicts_.find(*key)) {
    // Seen before, unchanged: the record is neither read nor verified again.
    SignedFile file{std::move(executable), std::move(*path), {}};
    auto code = std::make_shared<ManifestStaticCode>(std::move(file), this);
    code->verdict.emplace(std::move(*verified));
    return std::make_shared<const ManifestCode>(std::move(code));
  }
  auto file = codesign::signedFileForExecutable(std::move(executable), std::move(*path));
  return std::make_shared<const ManifestCode>(
      std::make_shared<const ManifestStaticCode>(std::move(file), this, std::move(key)));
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

std::optional<ExecutableIdentity> SignedManifestCodeSigning::executableIdentity(const CodeObject& code) {
  const auto* manifest = manifestOf(code);
  struct stat st {};
  if (manifest == nullptr || ::fstat(manifest->staticCode->file.executable.get(), &st) != 0) return std::nullopt;
  return ExecutableIdentity{st.st_dev, st.st_ino};
}

std::string SignedManifestCodeSigning::signatureFailure(const StaticCode& code) {
  const auto* manifest = manifestOf(code);
  if (manifest == nullptr) return "not a program this layer opened";
  const auto verdict = judge(*manifest);
  return verdict.ok() ? std::string() : verdict.error().message;
}

codesign::Result<VerifiedSignature> SignedManifestCodeSigning::verifyNow(const codesign::SignedFile& file) {
  const auto trusted = trustedSigners_.current();
  if (!trusted.list->ok()) return codesign::Failure{trusted.list->error()};
  auto verified = codesign::verifySignedFile(file, trusted.list->value(), cache_);
  if (!verified && !trusted.list->value().skippedLines().empty()) {
    std::string lines;
    for (const auto number : trusted.list->value().skippedLines())
      lines += (lines.empty() ? "" : ", ") + std::to_string(number);
    return codesign::Failure{verified.error().message + " (" + trustedSigners_.path() + ": malformed lines skipped: " +
                             lines + ")"};
  }
  return verified;
}

codesign::Result<VerifiedSignature> SignedManifestCodeSigning::judge(const ManifestStaticCode& manifest) {
  if (manifest.maker != this) return verifyNow(manifest.file);
  std::lock_guard lock(manifest.mutex);
  if (manifest.verdict) return *manifest.verdict;
  manifest.verdict = verifyNow(manifest.file);
  // A verdict stands for its files only when none of them changed while it
  // was reached, and none so recently that a change could hide in its time.
  if (manifest.verdict->ok() && manifest.key) {
    const auto after = verdictKey(manifest.file.executable.get(), manifest.file.executablePath);
    if (after == manifest.key && !anyChangedRecently(*after, clock_)) verdicts_.insert(*after, manifest.verdict->value());
  }
  return *manifest.verdict;
}

std::optional<VerifiedSignature> SignedManifestCodeSigning::verify(const ManifestStaticCode& manifest) {
  auto verdict = judge(manifest);
  if (!verdict) return std::nullopt;
  return std::move(verdict).value();
}

}  // namespace corvane::platform
