// Temporary keys, trusted-signers files and signed program copies for tests.
#include "support/SigningFixture.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <type_traits>

#include "platform/codesign/Signer.h"
#include "support/PropertyListFixtures.h"
#include "support/Scratch.h"
#include "support/TestFiles.h"

namespace corvane::testing {
namespace {

namespace codesign = platform::codesign;

// Turns a failed result into an exception whose message starts with `what`; the `if constexpr`
// lets the same template serve results that carry no value.
template <class T>
T orThrow(codesign::Result<T> result, const std::string& what) {
  if (!result) throw std::runtime_error(what + ": " + result.error().message);
  if constexpr (!std::is_void_v<T>) return std::move(result).value();
}

std::string makeTempDir() { return makeScratchFolder("corvane-signing"); }

}  // namespace

// path() reads dir_, so dir_ must stay declared ahead of the two path members: members are
// initialized in declaration order, whatever the order written here.
SigningFixture::SigningFixture(std::string team)
    : dir_(makeTempDir()),
      team_(std::move(team)),
      key_(newKey()),
      privateKeyPath_(path("signing.pem")),
      trustedSignersPath_(path("trusted-signers")) {
  writeFile(privateKeyPath_, key_.privateKeyPem(), 0600);
  trust({{team_, key_}});
}

SigningFixture::~SigningFixture() {
  std::error_code ignored;
  // The error_code form reports failure without throwing a filesystem error out of the destructor.
  std::filesystem::remove_all(dir_, ignored);
}

SigningFixture::SigningKey SigningFixture::newKey() {
  return orThrow(SigningKey::generate(), "generating a key");
}

// Only the public half of each key goes into the list. The fixture's own key stays trusted only if
// the caller includes it again.
void SigningFixture::trust(const std::vector<std::pair<std::string, SigningKey>>& signers) const {
  std::vector<codesign::TrustedSigner> list;
  for (const auto& [team, key] : signers) list.push_back({team, key.publicKey()});
  if (auto written = codesign::writeTrustedSigners(trustedSignersPath_, list); !written)
    throw std::runtime_error(written.error().message);
}

std::string SigningFixture::copyProgram(const std::string& source, const std::string& name) const {
  const std::string target = path(name);
  // Only the contents are copied; the mode is set here, so the source need not be executable and
  // is itself never changed.
  writeFile(target, readFile(source), 0755);
  return target;
}

void SigningFixture::sign(const std::string& target, const std::string& identifier,
                          const nlohmann::json& entitlements) const {
  sign(target, identifier, key_, team_, entitlements);
}

void SigningFixture::sign(const std::string& target, const std::string& identifier, const SigningKey& key,
                          const std::string& team, const nlohmann::json& entitlements) const {
  orThrow(codesign::signPath(target, key, {identifier, team, entitlements}), "signing " + target);
}

std::string SigningFixture::signedCopy(const std::string& source, const std::string& name,
                                       const std::string& identifier) const {
  const std::string copy = copyProgram(source, name);
  sign(copy, identifier);
  return copy;
}

// The bundle comes back unsigned; pass its path to sign when a signature is wanted.
std::string SigningFixture::makeBundle(const std::string& name, const std::string& source,
                                       const std::string& executableName, PlistFormat format) const {
  const std::string bundle = path(name);
  std::filesystem::create_directories(bundle + "/Contents/MacOS");

  writeInfoPlist(bundle, executableName, format);
  writeFile(bundle + "/Contents/MacOS/" + executableName, readFile(source), 0755);
  return bundle;
}

void SigningFixture::writeInfoPlist(const std::string& bundle, const std::string& executableName,
                                    PlistFormat format) {
  plist_t info = plist_new_dict();
  // The dictionary takes ownership of each value node, so the single plist_free below releases
  // them all. It runs before the write, so a throwing writeFile leaks nothing.
  plist_dict_set_item(info, "CFBundleExecutable", plist_new_string(executableName.c_str()));
  plist_dict_set_item(info, "CFBundleIdentifier", plist_new_string(("com.example." + executableName).c_str()));
  const std::string bytes = libplistBytes(info, format);
  plist_free(info);
  writeFile(bundle + "/Contents/Info.plist", bytes);
}

// XOR with 0xff changes every bit, so the byte always differs (0x00 becomes 0xff), the file keeps
// its length, and a second call at the same offset restores it. An offset at or past the end reads
// no byte and throws.
void SigningFixture::flipByte(const std::string& target, off_t offset) {
  const int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC);
  unsigned char byte = 0;
  // The chain stops at the first failure, so nothing is written unless the read succeeded; the
  // descriptor is closed before any throw.
  const bool ok = fd >= 0 && ::pread(fd, &byte, 1, offset) == 1 && (byte ^= 0xff, ::pwrite(fd, &byte, 1, offset) == 1);
  if (fd >= 0) ::close(fd);
  if (!ok) throw std::runtime_error("cannot change a byte of " + target);
}

void SigningFixture::writeFile(const std::string& target, const std::string& contents, mode_t mode) {
  // The qualifier is needed: a plain writeFile here would find this member and call itself without
  // end. The chmod then sets the exact mode, whatever the umask or the mode of a file already
  // there.
  testing::writeFile(target, contents);
  if (::chmod(target.c_str(), mode) != 0) throw std::runtime_error("cannot set the mode of " + target);
}

// Throws where the free readFile gives an empty string, so a mistyped program path cannot turn
// into an empty copy.
std::string SigningFixture::readFile(const std::string& source) {
  std::ifstream in(source, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + source);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace corvane::testing
