// Encoding and strict decoding of signature records.
#include "platform/codesign/SignatureRecord.h"

#include <algorithm>

#include "platform/codesign/Ed25519.h"
#include "platform/codesign/Encoding.h"
#include "platform/codesign/UntrustedJson.h"

namespace corvane::platform::codesign {
namespace {

using nlohmann::json;

// Turns a signed payload into the on-disk JSON record and reads such a record back, refusing
// whatever departs from the expected shape. Writing takes two steps: the payload is encoded to
// bytes, the caller signs those bytes, and the same bytes are wrapped together with the signature.
// Reading unwraps from the outside in: size, outer object, format number, Base64, signature
// length, then the payload's own members. The decoded bytes stay beside the parsed fields, so a
// signature can be checked without encoding the payload again.
bool hasExactlyKeys(const json& object, std::initializer_list<std::string_view> keys) {
  if (!object.is_object() || object.size() != keys.size()) return false;
  return std::all_of(keys.begin(), keys.end(),
                     [&](std::string_view key) { return object.contains(key); });
}

bool isNonEmptyText(const json& value) { return value.is_string() && !value.get_ref<const std::string&>().empty(); }

// Upper-case digits are refused, so a digest has a single accepted spelling.
bool isLowerHexDigest(const json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

Result<SignedPayload> parsePayload(std::string_view bytes) {
  const auto payload = parseUntrustedJson(bytes);
  // Must come before the lookups below: operator[] on a const json object requires that the key
  // exists.
  if (!payload || !hasExactlyKeys(*payload, {"identifier", "teamIdentifier", "digest", "entitlements"}))
    return Failure{"malformed signature payload"};
  const json& p = *payload;
  if (!isNonEmptyText(p["identifier"]) || !isNonEmptyText(p["teamIdentifier"]) ||
      !isLowerHexDigest(p["digest"]) || !p["entitlements"].is_object())
    return Failure{"malformed signature payload"};
  return SignedPayload{p["identifier"].get<std::string>(), p["teamIdentifier"].get<std::string>(),
                       p["digest"].get<std::string>(), p["entitlements"]};
}

}  // namespace

std::string encodePayload(const SignedPayload& payload) {
  nlohmann::ordered_json out;
  out["identifier"] = payload.identifier;
  out["teamIdentifier"] = payload.teamIdentifier;
  out["digest"] = payload.digestHex;
  out["entitlements"] = payload.entitlements;
  return out.dump();
}

std::string encodeRecord(std::string_view payloadBytes, std::string_view signature) {
  nlohmann::ordered_json out;
  out["format"] = kRecordFormat;
  out["payload"] = base64Encode(payloadBytes);
  out["signature"] = base64Encode(signature);
  return out.dump(2) + "\n";
}

Result<SignatureRecord> parseRecord(std::string_view bytes) {
  if (bytes.size() > kMaxRecordSize) return Failure{"signature record too large"};
  const auto record = parseUntrustedJson(bytes);
  if (!record || !hasExactlyKeys(*record, {"format", "payload", "signature"}))
    return Failure{"malformed signature record"};
  const json& format = (*record)["format"];
  // The type test comes first because get() throws on a string. Reading 64 bits keeps 4294967297
  // from being cut down to 1 and accepted.
  if (!format.is_number_integer() || format.get<std::int64_t>() != kRecordFormat)
    return Failure{"unsupported signature record format"};
  const json& payloadText = (*record)["payload"];
  const json& signatureText = (*record)["signature"];
  if (!payloadText.is_string() || !signatureText.is_string()) return Failure{"malformed signature record"};

  auto payloadBytes = base64Decode(payloadText.get_ref<const std::string&>());
  auto signature = base64Decode(signatureText.get_ref<const std::string&>());
  if (!payloadBytes || !signature || signature->size() != kSignatureSize)
    return Failure{"malformed signature record"};
  auto payload = parsePayload(*payloadBytes);
  if (!payload) return payload.error();
  // parsePayload copied its strings out of the bytes, so moving the bytes now leaves the payload
  // intact.
  return SignatureRecord{std::move(*payloadBytes), std::move(*signature), std::move(payload).value()};
}

}  // namespace corvane::platform::codesign
