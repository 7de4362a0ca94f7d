/*
 * Looks variables up with getenv and sets them with setenv, giving out either raw pointers or
 * owned copies.
 */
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
  // Copied at once, since a later setenv may invalidate the pointer.
  return std::string(value);
}

void setEnvironmentVariable(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

}  // namespace corvane::platform
