/*
 * Checks how the list of trusted signers is parsed, which files it may be loaded from, where its
 * path comes from, and that a signature counts only for the team its key is bound to. Parsing
 * drops bad lines and keeps the rest, whereas loading refuses the whole file when its mode, owner
 * or type is wrong. Verification can also go through a SignatureCache, which keeps successes only.
 * The last test edits the process environment and puts it back.
 */
#include "platform/codesign/Encoding.h"
#include "platform/codesign/Signer.h"
#include "platform/codesign/TrustedSigners.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/SigningFixture.h"

namespace corvane::platform::codesign {
namespace {

using testing::SigningFixture;

TEST(TrustedSigners, ParsesTeamKeyLinesAndIgnoresCommentsBlanksAndMalformedLines) {
  const auto key1 = SigningKey::generate().value().publicKey();
  const auto key2 = SigningKey::generate().value().publicKey();
  const std::string k1 = publicKeyBase64(key1), k2 = publicKeyBase64(key2);
  // Three of these ten lines count. TEAMB shows that leading spaces, a tab separator, trailing
  // spaces and a carriage return are tolerated. TEAMF carries valid base64 of only five bytes, so
  // it is dropped like the lines with too few or too many fields.
  const auto list = TrustedSigners::parse("# the team keys\n"
                                          "\n"
                                          "TEAMA " + k1 + "\n"
                                          "  TEAMB\t" + k2 + "  \r\n"
                                          "#TEAMC " + k1 + "\n"
                                          "TEAMD\n"
                                          "TEAME " + k1 + " extra\n"
                                          "TEAMF " + base64Encode("short") + "\n"
                                          "TEAMG not-base64!\n"
                                          "TEAMH " + k1);  // no final newline
  // The size must be right before the entries are indexed. They keep the order of the text, and
  // TEAMA and TEAMH may share one key.
  ASSERT_EQ(list.signers().size(), 3u);
  EXPECT_EQ(list.signers()[0].teamIdentifier, "TEAMA");
  EXPECT_EQ(list.signers()[0].publicKey, key1);
  EXPECT_EQ(list.signers()[1].teamIdentifier, "TEAMB");
  EXPECT_EQ(list.signers()[1].publicKey, key2);
  EXPECT_EQ(list.signers()[2].teamIdentifier, "TEAMH");
}

TEST(TrustedSigners, AKeyVerifiesOnlyForTheTeamItIsBoundTo) {
  const auto key = SigningKey::generate().value();
  // The signature covers the message and says nothing about a team, so the TEAMB refusal below
  // rests on the binding alone.
  const auto signature = key.sign("message").value();
  const TrustedSigners list({{"TEAMA", key.publicKey()}});
  EXPECT_TRUE(list.verifies("TEAMA", "message", signature));
  EXPECT_FALSE(list.verifies("TEAMB", "message", signature));
  EXPECT_FALSE(list.verifies("TEAMA", "massage", signature));
  // A default list has no signers and so accepts nothing.
  EXPECT_FALSE(TrustedSigners().verifies("TEAMA", "message", signature));
}

TEST(SignatureCache, RemembersOnlySignaturesThatVerifiedAndOnlyForTheirExactTriple) {
  const auto key = SigningKey::generate().value();
  const auto other = SigningKey::generate().value();
  const auto signature = key.sign("message").value();
  SignatureCache cache(4);
  // A signature by another key fails, and the size of zero shows that failures are not stored.
  EXPECT_FALSE(cache.verify(key.publicKey(), "message", other.sign("message").value()));
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_TRUE(cache.verify(key.publicKey(), "message", signature));
  // The repeat must succeed without adding a second entry.
  EXPECT_TRUE(cache.verify(key.publicKey(), "message", signature));
  EXPECT_EQ(cache.size(), 1u);
  // With the good triple remembered, each call alters one part of it: the message, the key, then
  // the signature, which loses its first byte.
  EXPECT_FALSE(cache.verify(key.publicKey(), "messagE", signature));
  EXPECT_FALSE(cache.verify(other.publicKey(), "message", signature));
  EXPECT_FALSE(cache.verify(key.publicKey(), "message", signature.substr(1)));

  const TrustedSigners list({{"TEAMA", key.publicKey()}});
  EXPECT_TRUE(list.verifies("TEAMA", "message", signature, &cache));
  EXPECT_FALSE(list.verifies("TEAMB", "message", signature, &cache));  // remembered, yet bound to its team
}

TEST(TrustedSigners, LoadRefusesFilesOthersCouldChange) {
  SigningFixture fixture;
  const auto& path = fixture.trustedSignersPath();
  struct Row {
    mode_t mode;
    bool loads;
  };
  // Write permission for group (020) or others (002) is what refuses a file: 0664 has the first,
  // 0646 the second and 0666 both, while 0644 and 0600 have neither.
  for (const Row row : {Row{0644, true}, Row{0600, true}, Row{0664, false}, Row{0646, false}, Row{0666, false}}) {
    // If chmod failed, the row would be judging the previous row's mode.
    ASSERT_EQ(::chmod(path.c_str(), row.mode), 0);
    const auto loaded = TrustedSigners::load(path);
    EXPECT_EQ(loaded.ok(), row.loads) << std::oct << row.mode;
    if (loaded) {
      EXPECT_EQ(loaded->signers().size(), 1u);
    }
  }

  EXPECT_FALSE(TrustedSigners::load(fixture.path("missing")));
  EXPECT_FALSE(TrustedSigners::load(fixture.dir()));  // not a regular file
}

TEST(TrustedSigners, LoadRefusesAFileOwnedByAnotherUser) {
  const passwd* user = ::getpwnam(CORVANE_TEST_USER);
  // Giving a file to another user takes root, so the test is skipped elsewhere.
  if (::geteuid() != 0 || user == nullptr) GTEST_SKIP() << "needs root and the user " CORVANE_TEST_USER;
  SigningFixture fixture;
  ASSERT_EQ(::chown(fixture.trustedSignersPath().c_str(), user->pw_uid, user->pw_gid), 0);
  const auto loaded = TrustedSigners::load(fixture.trustedSignersPath());
  ASSERT_FALSE(loaded);
  // Matching the message makes sure that ownership caused the refusal, and not some other check.
  EXPECT_NE(loaded.error().message.find("owned by another user"), std::string::npos);
}

TEST(TrustedSigners, PathComesFromTheEnvironmentElseTheSystemDefault) {
  const char* saved = std::getenv(kTrustedSignersVariable);
  // Copied at once, because the setenv calls below may invalidate the pointer from getenv.
  const std::string previous = saved != nullptr ? saved : "";
  ::setenv(kTrustedSignersVariable, "/some/where", 1);
  EXPECT_EQ(trustedSignersPath(), "/some/where");
  ::setenv(kTrustedSignersVariable, "", 1);
  // An empty value counts as unset.
  EXPECT_EQ(trustedSignersPath(), "/etc/corvane/trusted-signers");
  ::unsetenv(kTrustedSignersVariable);
  EXPECT_EQ(trustedSignersPath(), "/etc/corvane/trusted-signers");
  // If the variable was not set at the start, the unsetenv above has already restored that state.
  if (saved != nullptr) ::setenv(kTrustedSignersVariable, previous.c_str(), 1);
}

}  // namespace
}  // namespace corvane::platform::codesign
