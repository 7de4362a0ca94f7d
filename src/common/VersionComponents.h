// Published helper versions: "1.2.3" and the like, compared by their parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane::common {

// The numeric parts of a version text, trailing zero parts dropped (while
// more than one part remains); none unless every dot-separated part is a
// non-empty run of ASCII digits that fits a signed 64-bit number and the
// text is at most 32 bytes.
std::optional<std::vector<std::int64_t>> parseVersionComponents(std::string_view text);

}  // namespace corvane::common
