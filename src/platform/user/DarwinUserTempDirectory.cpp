/*
 * Reads the temporary folder's path through a fixed buffer and returns it as valid UTF-8.
 */
#include "platform/user/DarwinUserTempDirectory.h"

#include <array>
#include <cstring>

#include "platform/data/Unicode.h"

namespace corvane::platform {

std::optional<std::string> darwinUserTempDirectory(const ConfigurationStrings& strings) {
  constexpr std::size_t kBufferSize = 1024;
  std::array<char, kBufferSize> buffer{};
  const std::size_t needed = strings.read(kDarwinUserTempDirectoryName, buffer.data(), buffer.size());
  // The needed length includes the NUL, so 1023 bytes of text still fit; a longer value is
  // refused, not returned cut.
  if (needed < 1 || needed > kBufferSize) return std::nullopt;
  return repairUtf8(std::string_view(buffer.data(), strnlen(buffer.data(), buffer.size())));
}

}  // namespace corvane::platform
