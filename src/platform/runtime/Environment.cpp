#include "platform/runtime/Environment.h"

#include <cstdlib>

namespace corvane::platform {

const EnvironmentReader& processEnvironment() {
  static const EnvironmentReader reader = [](const char* name) -> const char* { return std::getenv(name); };
  return reader;
}

std::optional<std::string> environmentVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace corvane::platform
