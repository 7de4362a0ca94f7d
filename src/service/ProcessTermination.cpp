// The process list and the ending of processes and applications.
#include "platform/runtime/Clock.h"
#include "platform/runtime/ProcessLog.h"
#include "platform/process/ProcessTable.h"
#include "platform/apps/RunningApplications.h"
#include "platform/data/Unicode.h"
#include "platform/user/GroupContainer.h"
#include "service/ProcessService.h"
#include "service/ProcessCPUSampler.h"

namespace corvane::service {

const std::set<std::string, std::less<>>& protectedBundleIdentifiers() {
  // terminateApp lower-cases only its argument before the look-up, so an entry written here with a
  // capital letter would never match.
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

ProcessService::Environment ProcessService::Environment::system() {
  return {&platform::systemProcessTable(), &platform::systemRunningApplications(), &platform::systemClock()};
}

// environment_ is declared before processCPUSampler_ and so is set first; the sampler's arguments
// already dereference its clock and process table.
ProcessService::ProcessService(Environment environment)
    : environment_(environment),
      processCPUSampler_(std::make_unique<ProcessCPUSampler>(*environment_.clock,
                                                             environment_.processTable->timebase(),
                                                             environment_.processTable->processorCount())) {}

// Defined here because the header only forward-declares ProcessCPUSampler, and unique_ptr needs
// the complete type to destroy it.
ProcessService::~ProcessService() = default;

std::vector<HelperProcessSnapshot> ProcessService::listProcesses(bool includeSystemProcesses) {
  // Held for the whole collection, since every listing shares the one sampler. captureProcess
  // passes no sampler and takes no lock.
  std::lock_guard guard(processListLock_);
  return collectProcessSnapshots(includeSystemProcesses, processCPUSampler_.get(), *environment_.processTable);
}

std::optional<HelperProcessSnapshot> ProcessService::captureProcess(pid_t pid) const {
  return captureProcessSnapshot(pid, *environment_.processTable);
}

TerminationResult ProcessService::terminateProcess(const HelperProcessSnapshot& snapshot, bool force) const {
  // Without the service:: qualifier the name would find this member function instead of the free
  // one.
  return service::terminateProcess(snapshot, force, *environment_.runningApplications, *environment_.processTable);
}

bool ProcessService::terminateApp(const std::string& bundleIdentifier, bool force) const {
  if (protectedBundleIdentifiers().contains(platform::lowercased(bundleIdentifier))) {
    platform::processLog("terminateApp refused: " + bundleIdentifier);
    return false;
  }
  auto& applications = *environment_.runningApplications;
  for (const auto& application : applications.withBundleIdentifier(bundleIdentifier)) {
    const bool accepted = force ? applications.forceTerminate(application) : applications.terminate(application);
    // Stops at the first instance that declines; those before it have already been told to end.
    // With no instance running the loop is skipped and the answer is true.
    if (!accepted) return false;
  }
  return true;
}

}  // namespace corvane::service
