// The process list and the ending of processes and applications.
#include "platform/runtime/ProcessLog.h"
#include "platform/process/ProcessTable.h"
#include "platform/apps/RunningApplications.h"
#include "platform/data/Unicode.h"
#include "platform/user/GroupContainer.h"
#include "service/HelperService.h"
#include "service/ProcessCPUSampler.h"

namespace corvane::service {

const std::set<std::string, std::less<>>& HelperService::protectedBundleIdentifiers() {
  static const std::set<std::string, std::less<>> identifiers = {
      "com.apple.finder",
      "com.apple.dock",
      "com.apple.systemuiserver",
      "com.apple.controlcenter",
      "com.apple.notificationcenterui",
      "com.apple.loginwindow",
      "com.apple.windowmanager",
      std::string(platform::kMainApplicationIdentifier),
      "com.halvorsent.corvanehelper"};
  return identifiers;
}

const platform::ProcessTable& HelperService::processTable() const {
  return environment_.processTable ? *environment_.processTable : platform::systemProcessTable();
}

std::vector<HelperProcessSnapshot> HelperService::listProcesses(bool includeSystemProcesses) {
  std::lock_guard guard(processListLock_);
  return collectProcessSnapshots(includeSystemProcesses, processCPUSampler_.get(), processTable());
}

std::optional<HelperProcessSnapshot> HelperService::captureProcess(pid_t pid) const {
  return HelperProcessSnapshot::capture(pid, processTable());
}

TerminationResult HelperService::terminateProcess(const HelperProcessSnapshot& snapshot, bool force) const {
  return service::terminateProcess(snapshot, force, *environment_.runningApplications, processTable());
}

bool HelperService::terminateApp(const std::string& bundleIdentifier, bool force) const {
  if (protectedBundleIdentifiers().contains(platform::lowercased(bundleIdentifier))) {
    platform::processLog("terminateApp refused: " + bundleIdentifier);
    return false;
  }
  auto& applications = *environment_.runningApplications;
  for (const auto& application : applications.withBundleIdentifier(bundleIdentifier)) {
    const bool accepted = force ? applications.forceTerminate(application) : applications.terminate(application);
    if (!accepted) return false;
  }
  return true;
}

}  // namespace corvane::service
