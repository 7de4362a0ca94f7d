/*
 * Signs copies of system programs and small app bundles through a fixture, then changes one thing
 * at a time and checks that the signature stops counting. Nearly every verdict goes through
 * expectVerdict, which puts the same path and trusted list to verifyPath and to
 * SignedManifestCodeSigning. A lone program keeps its record in a sidecar ending in .codesig,
 * while a bundle keeps it under Contents/_CodeSignature. The closing tests cover refused names,
 * the mapping from a path to its bundle, and the text forms of keys.
 */
#include "platform/codesign/Signer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/codesign/Encoding.h"
#include "platform/codesign/SignatureRecord.h"
#include "platform/codesign/SignedManifestCodeSigning.h"
#include "support/SigningFixture.h"

namespace corvane::platform::codesign {
namespace {

using testing::SigningFixture;

constexpr const char* kProgram = "/usr/bin/true";

// Rewrites a record's payload with the given change, keeping its signature.
void editPayload(const std::string& recordPath, const std::function<void(nlohmann::json&)>& edit) {
  // The payload is JSON stored as base64 text inside the outer JSON, so it takes two parses to
  // reach a field.
  auto record = nlohmann::json::parse(SigningFixture::readFile(recordPath));
  auto payload = nlohmann::json::parse(*base64Decode(record["payload"].get<std::string>()));
  edit(payload);
  // Only this field is replaced. The stored signature was made over the old payload, so it no
  // longer fits the new one.
  record["payload"] = base64Encode(payload.dump());
  SigningFixture::writeFile(recordPath, record.dump());
}

// The library verifier and the code-signing layer must agree on every case.
void expectVerdict(const SigningFixture& fixture, const std::string& path, bool valid, const std::string& why) {
  const auto verified = verifyPath(path, fixture.trustedSignersPath());
  EXPECT_EQ(verified.ok(), valid) << why << ": " << (verified ? "signed" : verified.error().message);

  SignedManifestCodeSigning signing(fixture.trustedSignersPath());
  // The code object must exist even when the signature is bad, because validity is a separate
  // question asked below. The assertion leaves only this helper, and the calling test carries on.
  const auto code = signing.staticCodeForPath(path);
  ASSERT_NE(code, nullptr) << why;
  EXPECT_EQ(signing.checkStaticValidity(*code), valid) << why;
  const auto info = signing.signingInformation(*code);
  if (valid) {
    // Comparing the whole object means a missing key and an unexpected extra key both fail.
    EXPECT_EQ(info, (nlohmann::json{{"identifier", verified->identifier},
                                    {"teamid", verified->teamIdentifier},
                                    {"entitlements-dict", verified->entitlements}}))
        << why;
  } else {
    EXPECT_EQ(info, nlohmann::json::object()) << why;  // a forged record names no team
  }
}

TEST(Signer, SignedExecutableVerifiesWithItsIdentifierTeamAndEntitlements) {
  SigningFixture fixture;
  const std::string program = fixture.copyProgram(kProgram, "tool");
  const nlohmann::json entitlements = {{"com.apple.security.application-groups", {"group.com.corvane.zav"}}};
  fixture.sign(program, "com.corvane.zav", entitlements);

  EXPECT_TRUE(std::filesystem::exists(program + ".codesig"));
  const auto verified = verifyPath(program, fixture.trustedSignersPath());
  ASSERT_TRUE(verified) << verified.error().message;
  EXPECT_EQ(verified->identifier, "com.corvane.zav");
  EXPECT_EQ(verified->teamIdentifier, fixture.team());
  EXPECT_EQ(verified->entitlements, entitlements);
  expectVerdict(fixture, program, true, "untouched");
}

TEST(Signer, EveryTamperingOrUntrustedSignerMakesTheSignatureInvalid) {
  // The change runs after signing and may touch the program, its record or the trusted list.
  struct Row {
    const char* name;
    std::function<void(SigningFixture&, const std::string& program)> change;
  };
  const Row rows[] = {
      {"one byte of the executable changed", [](SigningFixture&, const std::string& p) { SigningFixture::flipByte(p, 100); }},
      {"a byte appended", [](SigningFixture&, const std::string& p) {
         // The signed bytes survive intact as a prefix, so a check that stopped at the original
         // length would miss this.
         SigningFixture::writeFile(p, SigningFixture::readFile(p) + "x", 0755);
       }},
      {"payload identifier changed", [](SigningFixture&, const std::string& p) {
         editPayload(p + ".codesig", [](auto& payload) { payload["identifier"] = "com.corvane.zavx"; });
       }},
      {"payload team changed to another trusted team", [](SigningFixture& f, const std::string& p) {
         // Both teams are bound to the same key, so looking up OTHERTEAM succeeds and only the
         // signature over the edited payload can give the change away.
         f.trust({{f.team(), f.key()}, {"OTHERTEAM", f.key()}});
         editPayload(p + ".codesig", [](auto& payload) { payload["teamIdentifier"] = "OTHERTEAM"; });
       }},
      {"payload entitlements changed", [](SigningFixture&, const std::string& p) {
         editPayload(p + ".codesig", [](auto& payload) { payload["entitlements"]["extra"] = true; });
       }},
      {"signed by an untrusted key", [](SigningFixture& f, const std::string& p) {
         // This writes a new, consistent record that claims the trusted team but is signed with a
         // fresh key the list doesn't hold.
         f.sign(p, "com.corvane.zav", SigningFixture::newKey(), f.team());
       }},
      {"key bound to another team", [](SigningFixture& f, const std::string&) { f.trust({{"OTHERTEAM", f.key()}}); }},
      {"record made for another program", [](SigningFixture& f, const std::string& p) {
         // The record is genuine, from the trusted key and with the same identifier. It must fail
         // only because it describes other bytes, so the two system programs have to differ.
         const std::string other = f.signedCopy("/usr/bin/false", "other", "com.corvane.zav");
         // Signing already left a record at the target, and without overwrite_existing the copy
         // would fail.
         std::filesystem::copy_file(other + ".codesig", p + ".codesig",
                                    std::filesystem::copy_options::overwrite_existing);
       }},
      {"record missing", [](SigningFixture&, const std::string& p) { ::unlink((p + ".codesig").c_str()); }},
      {"record over the size cap", [](SigningFixture&, const std::string& p) {
         // Adding kMaxRecordSize spaces takes a record of n bytes to n plus the cap, over the
         // limit for any n above zero. Trailing spaces are still valid JSON, so the size is the
         // only ground for refusal.
         const std::string record = SigningFixture::readFile(p + ".codesig");
         SigningFixture::writeFile(p + ".codesig", record + std::string(kMaxRecordSize, ' '));
       }},
      {"trusted list writable by the group", [](SigningFixture& f, const std::string&) {
         ::chmod(f.trustedSignersPath().c_str(), 0664);
       }},
      {"trusted list writable by others", [](SigningFixture& f, const std::string&) {
         ::chmod(f.trustedSignersPath().c_str(), 0646);
       }},
      {"trusted list missing", [](SigningFixture& f, const std::string&) { ::unlink(f.trustedSignersPath().c_str()); }},
      {"trusted list empty", [](SigningFixture& f, const std::string&) { f.trust({}); }},
  };
  // Changes to files and to the trusted list persist, so each row gets its own fixture.
  for (const auto& row : rows) {
    SigningFixture fixture;
    const std::string program = fixture.signedCopy(kProgram, "client", "com.corvane.zav");
    // A valid verdict first shows that the later failure comes from the change alone. It also
    // means an answer remembered for this path would be caught by the second call.
    expectVerdict(fixture, program, true, std::string("before: ") + row.name);
    row.change(fixture, program);
    expectVerdict(fixture, program, false, row.name);
  }
}

TEST(Signer, RefusesIdentifiersAndTeamsThatCannotBeMatchedLater) {
  SigningFixture fixture;
  const std::string program = fixture.copyProgram(kProgram, "tool");
  const auto& key = fixture.key();
  // Each call spoils one field and keeps the rest usable. A trusted list line is a team,
  // whitespace and a key, so a team with a space would split in two and one starting with # would
  // read as a comment.
  EXPECT_FALSE(signExecutable(program, key, {"", "TEAM"}));
  EXPECT_FALSE(signExecutable(program, key, {"id\n", "TEAM"}));
  EXPECT_FALSE(signExecutable(program, key, {"id", ""}));
  EXPECT_FALSE(signExecutable(program, key, {"id", "TE AM"}));
  EXPECT_FALSE(signExecutable(program, key, {"id", "#TEAM"}));
  EXPECT_FALSE(signExecutable(program, key, {"id", "TEAM", nlohmann::json::array()}));
  // The program was never signed successfully here, so a sidecar could only come from a refused
  // call.
  EXPECT_FALSE(std::filesystem::exists(program + ".codesig"));
  EXPECT_FALSE(signExecutable(fixture.path("missing"), key, {"id", "TEAM"}));
}

// The parameter is the encoding of Info.plist, so the test body runs once for each format.
class BundleSigning : public ::testing::TestWithParam<SigningFixture::PlistFormat> {};

TEST_P(BundleSigning, RecordCoversTheMainExecutableNamedByInfoPlist) {
  SigningFixture fixture;
  const std::string bundle = fixture.makeBundle("Corvane.app", kProgram, "Corvane", GetParam());
  fixture.sign(bundle, "com.corvane.zav", {{"com.apple.security.application-groups", {"TESTTEAM01.shared"}}});
  EXPECT_TRUE(std::filesystem::exists(bundle + "/Contents/_CodeSignature/CodeSignature.json"));
  // With no sidecar beside the executable, the checks by its own path below have to find the
  // record through the bundle.
  EXPECT_FALSE(std::filesystem::exists(bundle + "/Contents/MacOS/Corvane.codesig"));

  expectVerdict(fixture, bundle, true, "bundle");
  // The main executable without a sidecar is checked against its bundle.
  expectVerdict(fixture, bundle + "/Contents/MacOS/Corvane", true, "main executable");
  // Resources are not covered.
  SigningFixture::writeFile(bundle + "/Contents/Resources.txt", "anything");
  expectVerdict(fixture, bundle, true, "resource added");

  // The added resource stays in place. It was just shown not to matter, so the next failures come
  // from this byte.
  SigningFixture::flipByte(bundle + "/Contents/MacOS/Corvane", 200);
  expectVerdict(fixture, bundle, false, "main executable changed");
  expectVerdict(fixture, bundle + "/Contents/MacOS/Corvane", false, "main executable changed, by path");
}

// A parameterised test has no cases to run until it is instantiated.
INSTANTIATE_TEST_SUITE_P(XmlAndBinaryPlist, BundleSigning,
                         ::testing::Values(SigningFixture::PlistFormat::xml, SigningFixture::PlistFormat::binary));

TEST(Signer, BundleRecordCoversNoOtherExecutableAndNoNameLeavingMacOS) {
  SigningFixture fixture;
  const std::string bundle = fixture.makeBundle("Corvane.app", kProgram, "Corvane");
  fixture.sign(bundle, "com.corvane.zav");
  // The helper gets the same bytes the bundle was built from, so a matching digest alone would
  // accept it. It must be refused because Info.plist names a different executable.
  const std::string otherTool = bundle + "/Contents/MacOS/helper";
  SigningFixture::writeFile(otherTool, SigningFixture::readFile(kProgram), 0755);
  EXPECT_FALSE(verifyPath(otherTool, fixture.trustedSignersPath()));

  // Taken from Contents/MacOS, "../Info.plist" leads to Contents/Info.plist, which exists, so
  // testing for existence would not be enough. The others are an empty name, a bare parent
  // directory and an absolute path. The bundle still holds its earlier record, yet verification
  // must fail too.
  for (const char* name : {"../Info.plist", "", "..", "/usr/bin/true"}) {
    SigningFixture::writeInfoPlist(bundle, name);
    EXPECT_FALSE(bundleExecutablePath(bundle)) << name;
    EXPECT_FALSE(signBundle(bundle, fixture.key(), {"id", fixture.team()})) << name;
    EXPECT_FALSE(verifyPath(bundle, fixture.trustedSignersPath())) << name;
  }
  SigningFixture::writeFile(bundle + "/Contents/Info.plist", "not a plist");
  EXPECT_FALSE(verifyPath(bundle, fixture.trustedSignersPath()));
}

TEST(Signer, EnclosingBundleNeedsTheContentsMacOsLayout) {
  // No files are created here, so the answers follow from the shape of the path.
  EXPECT_EQ(enclosingBundle("/Applications/X.app/Contents/MacOS/X"), "/Applications/X.app");
  // The extension matches in either case, and the result keeps the spelling it was given.
  EXPECT_EQ(enclosingBundle("/a/Y.APP/Contents/MacOS/tool"), "/a/Y.APP");
  // The rest each break one condition: a directory other than MacOS, no .app ending, nothing
  // before .app, and too few components.
  EXPECT_EQ(enclosingBundle("/a/X.app/Contents/Helpers/X"), std::nullopt);
  EXPECT_EQ(enclosingBundle("/a/X/Contents/MacOS/X"), std::nullopt);
  EXPECT_EQ(enclosingBundle("/a/.app/Contents/MacOS/X"), std::nullopt);
  EXPECT_EQ(enclosingBundle("X"), std::nullopt);
}

TEST(Signer, KeysRoundTripThroughTheirTextForms) {
  const auto pair = generateKeyPair();
  ASSERT_TRUE(pair);
  const auto key = SigningKey::fromPem(pair->privateKeyPem);
  ASSERT_TRUE(key);
  // The public key derived from the private PEM must match the text generated beside it.
  EXPECT_EQ(publicKeyBase64(key->publicKey()), pair->publicKeyBase64);
  EXPECT_EQ(parsePublicKey(pair->publicKeyBase64).value(), key->publicKey());
  // This is well-formed base64, but it decodes to nine bytes, which is the wrong length for a key.
  EXPECT_FALSE(parsePublicKey(base64Encode("too short")));
  EXPECT_FALSE(SigningKey::fromPem("garbage"));
  EXPECT_FALSE(SigningKey::fromPem(""));
}

}  // namespace
}  // namespace corvane::platform::codesign
