// Uninstall plans: an application removed first and its leftovers and
// temporary files after it, or the leftovers of an application that stays.
// Nothing in a plan is trusted; every doubt refuses and touches nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "service/DeletionResult.h"

namespace corvane::platform {
class CodeSigning;
class ConfigurationStrings;
class HomeFolders;
class RunningApplications;
struct RunningApplication;
}  // namespace corvane::platform

namespace corvane::service {

class DeletionService;

class UninstallService {
 public:
  // What the plans read the system through, besides the deletion they act
  // with. Every member is set and outlives the service.
  struct Environment {
    platform::HomeFolders* homes;
    platform::RunningApplications* runningApplications;
    platform::CodeSigning* codeSigning;
    const platform::ConfigurationStrings* configurationStrings;

    // The production layer.
    static Environment system();
  };

  // Every leftover and the application itself go through `deletion`.
  UninstallService(DeletionService& deletion, Environment environment)
      : deletion_(deletion), environment_(environment) {}

  // Removes the application (removeApp) and then its approved leftovers and
  // temporary files, or, when it stays installed, only the leftovers that
  // provably belong to it, through the Trash. Never fails as a whole.
  DeletionResult deleteUninstallPlan(const std::string& appPath, const std::vector<std::string>& leftoverPaths,
                                     const std::vector<std::string>& temporaryPaths, bool moveToTrash,
                                     const std::optional<std::string>& bundleId, bool removeApp);

 private:
  DeletionService& deletion_;
  Environment environment_;
};

// True when every instance has ended; true for none.
bool allInstancesTerminated(const std::vector<platform::RunningApplication>& instances);

}  // namespace corvane::service
