/*
 * Checks the layers of a signature record from the inside out: strict base64, JSON with limits,
 * and the record that wraps a signed payload. The record tests build a valid payload, sign it with
 * a fresh key and parse the result, or put damaged text in its place. Parsing and verifying are
 * separate steps, so malformed records can be tested with a dummy signature. Size and nesting
 * limits are tested on both the outer text and the payload inside.
 */
#include "platform/codesign/Encoding.h"
#include "platform/codesign/Ed25519.h"
#include "platform/codesign/SignatureRecord.h"
#include "platform/codesign/UntrustedJson.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::platform::codesign {
namespace {

TEST(Base64, RoundTripsAndDecodesOnlyTheCanonicalForm) {
  // Lengths 0 to 4 go through each kind of padding. The last string needs its explicit length, as
  // it would otherwise end at the leading zero byte.
  for (const std::string& bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                                   std::string("foob"), std::string("\0\xff\x10", 3)})
    EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes);
  // "Zh==" shows why the form must be canonical: Z is 011001 and h is 100001, which gives
  // 01100110, the letter f, with 0001 left over. "Zg==" gives the same letter with 0000 left over,
  // so accepting both would allow two texts for one value.
  for (const char* bad : {"Zg", "Zg=", "Zg===", "Z===", "Zh==", "Zm9v\n", " Zm9v", "Zm9v====", "Zm=v", "Zm9*"})
    EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
}

TEST(UntrustedJson, LimitsNestingAndRejectsWhatIsNotOneValue) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parseUntrustedJson(nested(kMaxJsonDepth)));
  EXPECT_FALSE(parseUntrustedJson(nested(kMaxJsonDepth + 2)));
  // A parser that recursed once per bracket could run out of stack here, so the depth has to be
  // refused on the way in.
  EXPECT_FALSE(parseUntrustedJson(nested(1'000'000)));
  // "{} {}" holds two values. In the string, \xc3 opens a two-byte UTF-8 character that \x28
  // cannot finish, and 1e999999 is too large for a double.
  for (const char* bad : {"", "{", "{} {}", "{\"a\":}", "\"\xc3\x28\"", "1e999999"})
    EXPECT_FALSE(parseUntrustedJson(bad)) << bad;
}

class SignatureRecordTest : public ::testing::Test {
 protected:
  SignedPayload payload{"com.corvane.zav", "TEAM000001", std::string(64, 'a'), {{"k", {1, 2}}}};
  SigningKey key = SigningKey::generate().value();

  // Encodes and signs the payload as it is at the time of the call, so a test changes the payload
  // first and then asks for the record.
  std::string record() {
    const std::string bytes = encodePayload(payload);
    return encodeRecord(bytes, key.sign(bytes).value());
  }
  // A record around arbitrary payload bytes (signature not checked here).
  static std::string recordWithPayload(const std::string& payloadBytes) {
    // The dummy has the right length, which is all that parsing asks of a signature. A refusal is
    // therefore due to the payload.
    return encodeRecord(payloadBytes, std::string(kSignatureSize, 'x'));
  }
};

TEST_F(SignatureRecordTest, RoundTripKeepsThePayloadBytesThatWereSigned) {
  const auto parsed = parseRecord(record());
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->payloadBytes, encodePayload(payload));
  // The signature is checked over the bytes kept from the record, not over a new encoding, which
  // would have to match byte for byte.
  EXPECT_TRUE(verifySignature(key.publicKey(), parsed->payloadBytes, parsed->signature));
  EXPECT_EQ(parsed->payload.identifier, "com.corvane.zav");
  EXPECT_EQ(parsed->payload.teamIdentifier, "TEAM000001");
  EXPECT_EQ(parsed->payload.digestHex, std::string(64, 'a'));
  EXPECT_EQ(parsed->payload.entitlements, payload.entitlements);
}

TEST_F(SignatureRecordTest, RejectsEveryMalformedRecord) {
  const std::string sig = base64Encode(std::string(kSignatureSize, 'x'));
  const std::string goodPayload = base64Encode(encodePayload(payload));
  // Most rows spoil a single thing in an otherwise good record, so that no other fault explains
  // the refusal. The format must be the integer 1, which rules out 2, 1.0 and true, and unknown
  // members are refused as well as missing ones. A digest is 64 lowercase hex digits: 63 of them
  // or capital letters fail.
  const std::string rows[] = {
      "",
      "[]",
      "{\"format\":1,\"payload\":\"" + goodPayload + "\"}",
      "{\"format\":1,\"payload\":\"" + goodPayload + "\",\"signature\":\"" + sig + "\",\"x\":0}",
      "{\"format\":2,\"payload\":\"" + goodPayload + "\",\"signature\":\"" + sig + "\"}",
      "{\"format\":1.0,\"payload\":\"" + goodPayload + "\",\"signature\":\"" + sig + "\"}",
      "{\"format\":true,\"payload\":\"" + goodPayload + "\",\"signature\":\"" + sig + "\"}",
      "{\"format\":1,\"payload\":5,\"signature\":\"" + sig + "\"}",
      "{\"format\":1,\"payload\":\"" + goodPayload + "\",\"signature\":\"" + base64Encode("short") + "\"}",
      "{\"format\":1,\"payload\":\"%%%%\",\"signature\":\"" + sig + "\"}",
      "{\"format\":1,\"payload\":\"" + goodPayload + "\",\"signature\":\"" + sig + "\"} trailing",
      // Payloads: missing, extra or mistyped members, bad digests.
      recordWithPayload("not json"),
      recordWithPayload(R"({"identifier":"a","teamIdentifier":"T","digest":")" + std::string(64, 'a') + "\"}"),
      recordWithPayload(R"({"identifier":"a","teamIdentifier":"T","digest":")" + std::string(64, 'a') +
                        R"(","entitlements":{},"more":1})"),
      recordWithPayload(R"({"identifier":"","teamIdentifier":"T","digest":")" + std::string(64, 'a') +
                        R"(","entitlements":{}})"),
      recordWithPayload(R"({"identifier":"a","teamIdentifier":7,"digest":")" + std::string(64, 'a') +
                        R"(","entitlements":{}})"),
      recordWithPayload(R"({"identifier":"a","teamIdentifier":"T","digest":")" + std::string(64, 'A') +
                        R"(","entitlements":{}})"),
      recordWithPayload(R"({"identifier":"a","teamIdentifier":"T","digest":")" + std::string(63, 'a') +
                        R"(","entitlements":{}})"),
      recordWithPayload(R"({"identifier":"a","teamIdentifier":"T","digest":")" + std::string(64, 'a') +
                        R"(","entitlements":[]})"),
      recordWithPayload("{\"identifier\":\"\xff\",\"teamIdentifier\":\"T\",\"digest\":\"" + std::string(64, 'a') +
                        R"(","entitlements":{}})"),
  };
  for (const auto& row : rows) EXPECT_FALSE(parseRecord(row)) << row;
}

TEST_F(SignatureRecordTest, RefusesOversizedAndDeeplyNestedRecords) {
  std::string big = record();
  // The padding alone is as long as the limit, so the record exceeds it whatever its own length.
  // The message checked below shows that size was the reason and not the syntax.
  big.insert(big.size() - 2, kMaxRecordSize, ' ');
  const auto parsed = parseRecord(big);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().message, "signature record too large");

  // Nesting is refused before the parser builds anything deep.
  EXPECT_FALSE(parseRecord(std::string(kMaxRecordSize / 2, '[') + std::string(kMaxRecordSize / 2, ']')));
  payload.entitlements = nlohmann::json::object();
  // Each round adds an object under "x" and steps into it, giving {"x":{"x":...}} 100 levels deep.
  nlohmann::json* inner = &payload.entitlements;
  for (int i = 0; i < 100; ++i) inner = &((*inner)["x"] = nlohmann::json::object());
  // The outer record is flat and correctly signed, and the depth is hidden in the encoded payload.
  // The limit must therefore hold for the payload's own parsing too.
  EXPECT_FALSE(parseRecord(record()));
}

}  // namespace
}  // namespace corvane::platform::codesign
