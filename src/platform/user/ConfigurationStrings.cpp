#include "platform/user/ConfigurationStrings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace corvane::platform {

std::size_t LinuxConfigurationStrings::read(int name, char* buffer, std::size_t size) const {
  if (name != kDarwinUserTempDirectoryName) return 0;
  const char* variable = std::getenv("TMPDIR");
  const std::string_view value = variable != nullptr && *variable != '\0' ? variable : "/tmp";
  // As confstr: the value cut to fit with its NUL; the length it needs.
  if (buffer != nullptr && size > 0) {
    const std::size_t copied = std::min(value.size(), size - 1);
    std::memcpy(buffer, value.data(), copied);
    buffer[copied] = '\0';
  }
  return value.size() + 1;
}

const ConfigurationStrings& systemConfigurationStrings() {
  static const LinuxConfigurationStrings strings;
  return strings;
}

}  // namespace corvane::platform
