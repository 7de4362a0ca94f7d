// Running applications: processes of our user whose executable lies in
// "<X>.app/Contents/MacOS/" belong to the bundle "<X>.app". Termination goes
// through a pidfd, so a recycled process id never receives the signal.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::platform {

class PropertyList;

enum class ActivationPolicy { regular, accessory, prohibited };

// A bundle's policy from its Info.plist: background-only, an agent without
// a Dock icon (LSUIElement), or regular.
ActivationPolicy activationPolicyOf(const PropertyList& info);

struct RunningApplication {
  pid_t pid = 0;
  // The bundle's path as the process's executable names it; none for a
  // process outside a bundle.
  std::optional<std::string> bundlePath;
  std::optional<std::string> bundleIdentifier;
  ActivationPolicy activationPolicy = ActivationPolicy::regular;
  // Pins the process; null when the kernel gave none.
  std::shared_ptr<const int> pidfd;
};

class RunningApplications {
 public:
  virtual ~RunningApplications() = default;
  // Every running application of our user with that bundle identifier.
  virtual std::vector<RunningApplication> withBundleIdentifier(const std::string& identifier) = 0;
  // The running application of our user with that process id, if any.
  virtual std::optional<RunningApplication> withProcessIdentifier(pid_t pid) = 0;
  // SIGTERM; false when it could not be sent.
  virtual bool terminate(const RunningApplication& app) = 0;
  // SIGKILL; false when it could not be sent.
  virtual bool forceTerminate(const RunningApplication& app) = 0;
  // Every running application of our user; stand-ins that do not model the
  // whole list report none.
  virtual std::vector<RunningApplication> all() { return {}; }
};

// Scans /proc; reads each bundle's "Contents/Info.plist".
class ProcRunningApplications final : public RunningApplications {
 public:
  std::vector<RunningApplication> withBundleIdentifier(const std::string& identifier) override;
  std::optional<RunningApplication> withProcessIdentifier(pid_t pid) override;
  bool terminate(const RunningApplication& app) override;
  bool forceTerminate(const RunningApplication& app) override;

  // Every application process of our user.
  std::vector<RunningApplication> all() override;
};

RunningApplications& systemRunningApplications();

// True once the pinned process has ended. An instance that was never pinned
// cannot be proved gone, so it counts as still running.
bool hasTerminated(const RunningApplication& app);

// The bundle an executable path lies in: the text before
// "/Contents/MacOS/<name>" when the folder before it ends in ".app".
std::optional<std::string> bundlePathOfExecutable(const std::string& executable);

}  // namespace corvane::platform
