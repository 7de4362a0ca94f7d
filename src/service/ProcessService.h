// The process list and the ending of processes and applications. Listings
// are serialised, so that the CPU shares of two never interleave.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "service/HelperProcessSnapshot.h"

namespace corvane::platform {
class Clock;
class ProcessTable;
class RunningApplications;
}  // namespace corvane::platform

namespace corvane::service {

class ProcessCPUSampler;

// Bundle identifiers that terminateApp refuses, lower-cased.
const std::set<std::string, std::less<>>& protectedBundleIdentifiers();

class ProcessService {
 public:
  // What the processes are read and ended through. Every member is set and
  // outlives the service.
  struct Environment {
    const platform::ProcessTable* processTable;
    platform::RunningApplications* runningApplications;
    const platform::Clock* clock;  // the CPU sampler's

    // The production layer.
    static Environment system();
  };

  explicit ProcessService(Environment environment);
  ~ProcessService();
  ProcessService(const ProcessService&) = delete;
  ProcessService& operator=(const ProcessService&) = delete;

  std::vector<HelperProcessSnapshot> listProcesses(bool includeSystemProcesses);
  std::optional<HelperProcessSnapshot> captureProcess(pid_t pid) const;
  TerminationResult terminateProcess(const HelperProcessSnapshot& snapshot, bool force) const;
  // Ends every running instance; false when refused or when one declines.
  bool terminateApp(const std::string& bundleIdentifier, bool force) const;

 private:
  Environment environment_;
  std::mutex processListLock_;
  std::unique_ptr<ProcessCPUSampler> processCPUSampler_;
};

}  // namespace corvane::service
