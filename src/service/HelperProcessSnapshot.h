// One process as seen at one moment, the rules that mark it as part of the
// system or protected, and its termination.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "records/HelperProcessSnapshot.h"

namespace corvane::platform {
class ProcessTable;
class RunningApplications;
}  // namespace corvane::platform

namespace corvane::service {

class ProcessCPUSampler;

using records::HelperProcessSnapshot;

// The snapshot's own list of names whose processes are never ended, as the
// system reports them (cut to 16 bytes, hence "notificationcent").
const std::set<std::string, std::less<>>& snapshotProtectedProcessNames();

// The process now, with a CPU share of 0; none when its task figures cannot
// be read.
std::optional<HelperProcessSnapshot> captureProcessSnapshot(pid_t pid, const platform::ProcessTable& table);

// Names of essential system processes that snapshots mark protected.
const std::set<std::string, std::less<>>& protectedProcessNames();

// Part of the system: root's, an unreadable executable of another user, or
// an executable below a system folder.
bool isSystemProcess(std::string_view path, std::uint32_t uid, std::uint32_t ownUid);
// Never to be ended: the first processes, our own, the essential names and
// anything named after this product. Looks at the name as read, before the
// "pid N" fallback.
bool isProtectedProcess(pid_t pid, std::string_view name, pid_t ownPid);

// One snapshot per live process in the table's order, unsorted. Without
// includeSystemProcesses only our user's non-system processes; always
// without idle processes that hold no memory. The sampler, when given,
// supplies the CPU shares and is stamped at the end.
std::vector<HelperProcessSnapshot> collectProcessSnapshots(bool includeSystemProcesses, ProcessCPUSampler* sampler,
                                                           const platform::ProcessTable& table);

enum class TerminationResult { done = 0, refused = 1, failed = 2 };

// Asks the process to end (or kills it when forced) unless the rules
// refuse; never waits for the end.
TerminationResult terminateProcess(const HelperProcessSnapshot& snapshot, bool force,
                                   platform::RunningApplications& applications, const platform::ProcessTable& table);

}  // namespace corvane::service
