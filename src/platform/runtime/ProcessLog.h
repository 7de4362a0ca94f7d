// The process log: event lines beginning "[CorvaneHelper] " on stderr.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace corvane::platform {

// Writes "[CorvaneHelper] " + message as one line.
void processLog(std::string_view message);

// Tests route the lines elsewhere; an empty function restores stderr.
// Returns the previous writer.
using ProcessLogWriter = std::function<void(const std::string& line)>;
ProcessLogWriter setProcessLogWriter(ProcessLogWriter writer);

}  // namespace corvane::platform
