// Text forms of binary values inside signature records and trusted-signers
// files: standard Base64 (padded, decoded strictly) and lower-case hex.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform::codesign {

std::string base64Encode(std::string_view bytes);
// None unless the text is canonical padded Base64: length a multiple of 4,
// only alphabet characters, at most two "=" and only at the end.
std::optional<std::string> base64Decode(std::string_view text);

std::string hexEncode(std::string_view bytes);

}  // namespace corvane::platform::codesign
