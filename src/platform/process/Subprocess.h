// Child programs: started by absolute path with posix_spawn (no shell), no
// inherited descriptors beyond the three standard ones, output pipes drained
// together with poll, and a time limit enforced through a pidfd.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/Result.h"
#include "platform/fs/FileError.h"

namespace corvane::platform {

struct SubprocessRequest {
  std::string executable;  // absolute path
  std::vector<std::string> arguments;  // after argv[0]
  bool captureStandardOutput = false;  // else the null device
  bool captureStandardError = false;   // else the null device
  // After this long the child gets SIGTERM; none: no limit.
  std::optional<std::chrono::duration<double>> timeLimit;
  // A child still running this long after SIGTERM gets SIGKILL.
  std::chrono::duration<double> killGrace = std::chrono::seconds(5);
};

struct SubprocessResult {
  // The exit status, or the number of the signal that ended the child.
  int status = 0;
  bool endedBySignal = false;
  bool timedOut = false;
  std::string standardOutput;
  std::string standardError;
};

// A child that could not be started gives the start error.
Result<SubprocessResult> runSubprocess(const SubprocessRequest& request);

// Fails with the start error a child of this program would meet now, as far
// as it can be known without starting one: a path that is not absolute or
// holds a NUL byte, names nothing, or is not an executable file.
// runSubprocess fails with exactly this error.
Status checkStartable(const std::string& executable);

// Absolute paths of the tools the service starts; tests point them at fakes.
struct ToolPaths {
  std::string osascript = "/usr/bin/osascript";
  std::string du = "/usr/bin/du";
  std::string mdfind = "/usr/bin/mdfind";
  std::string open = "/usr/bin/open";
  std::string xcrun = "/usr/bin/xcrun";
};

}  // namespace corvane::platform
