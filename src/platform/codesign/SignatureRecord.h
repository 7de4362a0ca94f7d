// The signature record: what the signer vouches for (identifier, team,
// entitlements and the SHA-256 of the executable) and the Ed25519 signature
// over exactly those payload bytes. On disk:
//   {"format":1,"payload":"<Base64 of the payload JSON>","signature":"<Base64>"}
// The payload is kept as the bytes that were signed, so nothing needs a
// canonical form.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/codesign/Result.h"

namespace corvane::platform::codesign {

inline constexpr int kRecordFormat = 1;
// Records are read from outside; anything larger is refused unread.
inline constexpr std::size_t kMaxRecordSize = 1 << 20;

struct SignedPayload {
  std::string identifier;
  std::string teamIdentifier;
  std::string digestHex;  // SHA-256 of the executable, 64 lower-case hex digits
  nlohmann::json entitlements = nlohmann::json::object();
};

struct SignatureRecord {
  std::string payloadBytes;  // exactly the bytes the signature covers
  std::string signature;     // 64 raw bytes
  SignedPayload payload;     // parsed from payloadBytes
};

std::string encodePayload(const SignedPayload& payload);
std::string encodeRecord(std::string_view payloadBytes, std::string_view signature);

// Strict: exactly the members above with the right types, nothing more.
// Says nothing about whether the signature verifies.
Result<SignatureRecord> parseRecord(std::string_view bytes);

}  // namespace corvane::platform::codesign
