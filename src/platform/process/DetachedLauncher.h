// Starting a program that the caller does not wait for. The child is started
// by absolute path (never through a shell), inherits no descriptors beyond
// standard input, output and error, and is reaped when it ends so that it
// never lingers as a zombie.
#pragma once

#include <string>
#include <vector>

namespace corvane::platform {

class DetachedLauncher {
 public:
  virtual ~DetachedLauncher() = default;
  // True when the program started. The arguments follow the program path
  // (which is also the child's argv[0]).
  virtual bool launch(const std::string& programPath, const std::vector<std::string>& arguments) = 0;
};

// posix_spawn with standard input from /dev/null, signal mask and handlers
// reset, other descriptors closed; a detached thread waits for the child.
class SpawnDetachedLauncher final : public DetachedLauncher {
 public:
  bool launch(const std::string& programPath, const std::vector<std::string>& arguments) override;
};

DetachedLauncher& systemDetachedLauncher();

}  // namespace corvane::platform
