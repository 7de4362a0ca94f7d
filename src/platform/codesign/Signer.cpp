// Writing signature records.
#include "platform/codesign/Signer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/codesign/DigestCache.h"
#include "platform/codesign/Encoding.h"
#include "platform/codesign/Files.h"
#include "platform/codesign/SignatureRecord.h"
#include "platform/codesign/SignedFile.h"

namespace corvane::platform::codesign {
namespace {

// Teams are listed in trusted-signers files between blanks, so they are
// printable ASCII without spaces.
bool isValidTeam(std::string_view team) {
  // Where char is signed, bytes from 0x80 up are negative and fail c > ' '; where it is unsigned,
  // they fail c < 0x7f.
  return !team.empty() && team.front() != '#' &&
         std::all_of(team.begin(), team.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

// Bytes from 0x80 up are allowed, so UTF-8 names pass. Without the cast, a signed char would make
// them negative and count them as control characters.
bool isValidIdentifier(std::string_view identifier) {
  return !identifier.empty() && std::none_of(identifier.begin(), identifier.end(), [](char c) {
    return static_cast<unsigned char>(c) < ' ' || c == 0x7f;
  });
}

Status checkRequest(const SigningRequest& request) {
  if (!isValidIdentifier(request.identifier)) return Failure{"the identifier is empty or has control characters"};
  if (!isValidTeam(request.teamIdentifier))
    return Failure{"the team must be printable ASCII without spaces, not starting with \"#\""};
  // parsePayload accepts nothing but an object here, so another type would give a record that
  // cannot be read back.
  if (!request.entitlements.is_object()) return Failure{"the entitlements must be a JSON object"};
  return {};
}

// Signs the executable at executablePath and writes the record to recordPath.
Result<std::string> writeRecord(const std::string& executablePath, const std::string& recordPath,
                                const SigningKey& key, const SigningRequest& request) {
  // Checked before a file is opened, so a refused request leaves an existing record as it was.
  if (auto valid = checkRequest(request); !valid) return valid.error();
  auto fd = openRegularFile(executablePath);
  if (!fd) return fd.error();
  const auto digest = sha256OfFd(fd->get());
  if (!digest) return Failure{executablePath + ": cannot be read"};

  const std::string payload = encodePayload(
      {request.identifier, request.teamIdentifier,
       hexEncode(std::string_view(reinterpret_cast<const char*>(digest->data()), digest->size())),
       request.entitlements});
  // The signature covers this very string, and encodeRecord stores the same string. Encoding the
  // payload a second time in between would tie the signature to the encoder's output staying
  // identical.
  auto signature = key.sign(payload);
  if (!signature) return signature.error();
  const std::string record = encodeRecord(payload, *signature);
  // The same limit as in parseRecord, applied before writing so that an unreadable record never
  // replaces a good one. Base64 turns 3 bytes into 4, so a payload of 786,432 bytes fills the
  // 1,048,576 allowed by itself.
  if (record.size() > kMaxRecordSize) return Failure{"the signature record would be too large"};
  if (auto written = writeFileAtomically(recordPath, record, 0644); !written) return written.error();
  return recordPath;
}

}  // namespace

// Both halves are only returned as text; storing the private key is up to the caller.
Result<KeyPair> generateKeyPair() {
  auto key = SigningKey::generate();
  if (!key) return key.error();
  return KeyPair{key->privateKeyPem(), publicKeyBase64(key->publicKey())};
}

std::string publicKeyBase64(const PublicKey& key) {
  return base64Encode(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

Result<PublicKey> parsePublicKey(std::string_view base64) {
  const auto raw = base64Decode(base64);
  PublicKey key{};
  // The length must match before the copy, which writes as many bytes as were decoded into a
  // fixed-size array.
  if (!raw || raw->size() != key.size()) return Failure{"not the Base64 form of a 32-byte Ed25519 public key"};
  std::copy(raw->begin(), raw->end(), key.begin());
  return key;
}

Result<std::string> signExecutable(const std::string& path, const SigningKey& key,
                                   const SigningRequest& request) {
  return writeRecord(path, sidecarPath(path), key, request);
}

Result<std::string> signBundle(const std::string& bundlePath, const SigningKey& key,
                               const SigningRequest& request) {
  // Resolved before the folder is made, so a bundle without a usable Info.plist is left untouched.
  // Success also shows that Contents exists, which mkdir needs because it creates one level only.
  auto executable = bundleExecutablePath(bundlePath);
  if (!executable) return executable.error();
  const std::string folder = bundlePath + "/Contents/_CodeSignature";
  // An existing folder is normal when a bundle is signed again.
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return Failure{errnoMessage(folder, errno)};
  return writeRecord(*executable, bundleRecordPath(bundlePath), key, request);
}

Result<std::string> signPath(const std::string& path, const SigningKey& key, const SigningRequest& request) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Failure{errnoMessage(path, errno)};
  return S_ISDIR(st.st_mode) ? signBundle(path, key, request) : signExecutable(path, key, request);
}

Result<VerifiedSignature> verifyPath(const std::string& path, const std::string& trustedSignersPath) {
  auto trusted = TrustedSigners::load(trustedSignersPath);
  if (!trusted) return Failure{"trusted signers refused: " + trusted.error().message};
  // Reported apart, so that an empty list is not mistaken for a bad signature.
  if (trusted->empty()) return Failure{trustedSignersPath + ": no trusted signers"};
  auto file = openSignedFile(path);
  // A missing record does not stop here: it is a Failure inside the file, passed on to
  // verifySignedFile.
  if (!file) return file.error();
  // Local to this call, so no result of an earlier call can answer for the file.
  VerificationCache nothingRemembered(0);
  return verifySignedFile(*file, *trusted, nothingRemembered);
}

}  // namespace corvane::platform::codesign
