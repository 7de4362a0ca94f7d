// The process environment, read in one place: the layers above take a
// variable as a value, or a reader they can hand on, and tests give their own.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace corvane::platform {

// A variable's value, or null when it is unset.
using EnvironmentReader = std::function<const char*(const char*)>;

// The process's own environment.
const EnvironmentReader& processEnvironment();

// The variable's value in the process's environment; none when unset.
std::optional<std::string> environmentVariable(const char* name);

// Sets the variable in the process's environment, for this process and the
// programs it starts. Call before other threads read the environment.
void setEnvironmentVariable(const char* name, const std::string& value);

}  // namespace corvane::platform
