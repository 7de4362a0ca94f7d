// Quitting a running application before its bundle goes to the Trash: a
// step of its own, handed to whatever moves bundles to the Trash.
#pragma once

#include <string>

#include "platform/fs/FileError.h"

namespace corvane::platform {
class RunningApplications;
class Sleeper;
}  // namespace corvane::platform

namespace corvane::service {

class ApplicationQuitter {
 public:
  // Both outlive the quitter.
  ApplicationQuitter(platform::RunningApplications& running, platform::Sleeper& sleeper)
      : running_(&running), sleeper_(&sleeper) {}

  // Quits every running instance of the bundle at the path, politely, then
  // by force; the "CorvaneHelper.Delete" 1001 error when one survives both.
  // A path that names no application bundle quits nothing.
  platform::Status quitBeforeDelete(const std::string& path) const;

 private:
  platform::RunningApplications* running_;
  platform::Sleeper* sleeper_;
};

}  // namespace corvane::service
