// A temporary signing set-up for tests: a folder, a key bound to a team, a
// trusted-signers file (mode 0644) and signed copies of programs. Failures
// throw, which fails the test that called.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/codesign/Ed25519.h"
#include "support/PropertyListFixtures.h"

namespace corvane::testing {

class SigningFixture {
 public:
  using SigningKey = platform::codesign::SigningKey;
  using PlistFormat = testing::PlistFormat;

  // Makes the folder (mode 0755, so a test user can run its programs), a key
  // for the team, and a trusted-signers file that trusts that key for it.
  explicit SigningFixture(std::string team = "TESTTEAM01");
  ~SigningFixture();
  SigningFixture(const SigningFixture&) = delete;
  SigningFixture& operator=(const SigningFixture&) = delete;

  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& team() const { return team_; }
  const SigningKey& key() const { return key_; }
  // The fixture's private key as a PEM file (mode 0600), for the signing tool.
  const std::string& privateKeyPath() const { return privateKeyPath_; }
  const std::string& trustedSignersPath() const { return trustedSignersPath_; }

  static SigningKey newKey();
  // Rewrites the trusted-signers file with exactly these (team, key) pairs.
  void trust(const std::vector<std::pair<std::string, SigningKey>>& signers) const;

  // Copies a program into the folder (mode 0755) and gives the copy's path.
  std::string copyProgram(const std::string& source, const std::string& name) const;
  // Signs an executable or a bundle with the fixture's key and team.
  void sign(const std::string& path, const std::string& identifier,
            const nlohmann::json& entitlements = nlohmann::json::object()) const;
  void sign(const std::string& path, const std::string& identifier, const SigningKey& key,
            const std::string& team, const nlohmann::json& entitlements = nlohmann::json::object()) const;
  // copyProgram + sign with the fixture's key and team.
  std::string signedCopy(const std::string& source, const std::string& name, const std::string& identifier) const;

  // Makes "<folder>/<name>" (name ends in ".app") holding Contents/Info.plist
  // with CFBundleExecutable and a copy of source as
  // Contents/MacOS/<executableName>. Gives the bundle's path.
  std::string makeBundle(const std::string& name, const std::string& source, const std::string& executableName,
                         PlistFormat format = PlistFormat::xml) const;

  // Writes "<bundle>/Contents/Info.plist" naming the executable.
  static void writeInfoPlist(const std::string& bundle, const std::string& executableName,
                             PlistFormat format = PlistFormat::xml);

  // Inverts one byte of a file in place.
  static void flipByte(const std::string& path, off_t offset);
  static void writeFile(const std::string& path, const std::string& contents, mode_t mode = 0644);
  static std::string readFile(const std::string& path);

 private:
  std::string dir_;
  std::string team_;
  SigningKey key_;
  std::string privateKeyPath_;
  std::string trustedSignersPath_;
};

}  // namespace corvane::testing
