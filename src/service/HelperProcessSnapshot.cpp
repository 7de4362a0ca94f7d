/*
 * Turns process table readings into snapshots and decides which processes may be ended. Single
 * capture and listing share one reader, which sets the system and protected marks through the rule
 * functions. Listing then filters on owner, system mark and activity. Termination goes by the
 * marks stored in the snapshot, adds a second name list, and ends applications through the
 * application registry and other processes by signal.
 */
#include "service/HelperProcessSnapshot.h"

#include <array>

#include "platform/process/ProcessTable.h"
#include "platform/apps/RunningApplications.h"
#include "platform/data/Unicode.h"
#include "platform/user/HomeFolders.h"
#include "service/ProcessCPUSampler.h"

namespace corvane::service {

namespace {

// Process ids the system lists at most in one reading.
constexpr std::size_t kProcessIdentifierCapacity = 16'384;
constexpr std::size_t kPathBufferSize = 1024;

// The closing slash keeps a match to whole folder names: /usr/bin/ssh matches, /usrdata/tool does
// not.
constexpr std::array<std::string_view, 6> kSystemPrefixes = {"/System/", "/usr/", "/sbin/",
                                                             "/bin/",    "/var/db/", "/Library/Apple/"};

// An idle process holding no memory is not worth listing.
constexpr double kIdleShare = 0.1;

// Callers fetch the task figures first and give up on the process when there are none. The CPU
// share is left to them.
HelperProcessSnapshot read(pid_t pid, const platform::TaskInfo& task, const platform::ProcessTable& table,
                           std::uint32_t ownUid, pid_t ownPid) {
  HelperProcessSnapshot snapshot;
  snapshot.pid = pid;
  snapshot.name = table.name(pid);
  snapshot.path = table.path(pid, kPathBufferSize);
  // An owner that cannot be read counts as root, so the process is marked as system.
  snapshot.uid = table.effectiveUid(pid).value_or(0);
  snapshot.memoryBytes = task.residentBytes;
  snapshot.isSystemProcess = isSystemProcess(snapshot.path, snapshot.uid, ownUid);
  snapshot.isProtected = isProtectedProcess(pid, snapshot.name, ownPid);
  if (snapshot.name.empty()) snapshot.name = "pid " + std::to_string(pid);
  return snapshot;
}

}  // namespace

const std::set<std::string, std::less<>>& snapshotProtectedProcessNames() {
  // Entries must be lowercase, because terminateProcess lowercases the name before looking it up.
  static const std::set<std::string, std::less<>> names = {
      "finder",  "dock",     "systemuiserver", "controlcenter", "notificationcent", "windowmanager",
      "loginwindow", "usernoted", "cfprefsd", "secd",      "sharingd",         "tccd",
      "lsd",     "distnoted", "universalaccessd", "launchservicesd"};
  return names;
}

const std::set<std::string, std::less<>>& protectedProcessNames() {
  static const std::set<std::string, std::less<>> names = {
      "kernel_task", "launchd", "windowserver", "loginwindow", "syslogd", "configd", "trustd",
      "opendirectoryd", "backboardd", "coreaudiod", "powerd", "mds", "mdworker", "mds_stores"};
  return names;
}

// For user 501, /usr/local/bin/tool is system by its prefix, /Applications/Tool.app is not, and an
// empty path is system only when the owner is not 501.
bool isSystemProcess(std::string_view path, std::uint32_t uid, std::uint32_t ownUid) {
  if (uid == 0) return true;
  if (path.empty()) return uid != ownUid;
  for (const auto prefix : kSystemPrefixes)
    if (path.starts_with(prefix)) return true;
  return false;
}

bool isProtectedProcess(pid_t pid, std::string_view name, pid_t ownPid) {
  if (pid < 2 || pid == ownPid) return true;
  // The essential names must match whole, while "corvane" may stand anywhere and in any letter
  // case.
  const std::string lower = platform::lowercased(name);
  return protectedProcessNames().contains(lower) || lower.find("corvane") != std::string::npos;
}

std::optional<HelperProcessSnapshot> captureProcessSnapshot(pid_t pid, const platform::ProcessTable& table) {
  const auto task = table.taskInfo(pid);
  if (!task) return std::nullopt;
  return read(pid, *task, table, platform::realUserId(), platform::ownProcessId());
}

std::vector<HelperProcessSnapshot> collectProcessSnapshots(bool includeSystemProcesses, ProcessCPUSampler* sampler,
                                                           const platform::ProcessTable& table) {
  std::vector<HelperProcessSnapshot> snapshots;
  auto pids = table.processIdentifiers();
  // A table the system refuses leaves the sampler as it was.
  if (!pids) return snapshots;
  if (pids->size() > kProcessIdentifierCapacity) pids->resize(kProcessIdentifierCapacity);
  const std::uint32_t ownUid = platform::realUserId();
  const pid_t ownPid = platform::ownProcessId();
  for (const pid_t pid : *pids) {
    if (pid <= 0) continue;
    const auto task = table.taskInfo(pid);
    if (!task) continue;  // gone since the listing
    HelperProcessSnapshot snapshot = read(pid, *task, table, ownUid, ownPid);
    // Measured before the filters, so processes the caller will not see still pass through the
    // sampler. Without a sampler the share is 0, and the idle test below drops every process with
    // no resident memory.
    snapshot.cpuUsagePercent = sampler ? sampler->cpuPercent(pid, task->totalUser, task->totalSystem) : 0;
    // For user 501, another user's tool in /Applications is not system, so the uid test is what
    // leaves it out.
    if (!includeSystemProcesses && (snapshot.isSystemProcess || snapshot.uid != ownUid)) continue;
    if (snapshot.memoryBytes == 0 && snapshot.cpuUsagePercent < kIdleShare) continue;
    snapshots.push_back(std::move(snapshot));
  }
  if (sampler) sampler->finishSample();
  return snapshots;
}

TerminationResult terminateProcess(const HelperProcessSnapshot& snapshot, bool force,
                                   platform::RunningApplications& applications, const platform::ProcessTable& table) {
  const auto application = applications.withProcessIdentifier(snapshot.pid);
  const std::uint32_t ownUid = platform::realUserId();
  if (snapshot.isProtected || snapshot.uid != ownUid) return TerminationResult::refused;
  // A regular application may be ended even where it counts as system.
  if (snapshot.isSystemProcess &&
      (!application || application->activationPolicy != platform::ActivationPolicy::regular))
    return TerminationResult::refused;
  // Catches names that isProtected misses: Finder runs from /System/ but, as a regular
  // application, gets past the test above and is stopped here.
  if (snapshotProtectedProcessNames().contains(platform::lowercased(snapshot.name)))
    return TerminationResult::refused;
  // A process unknown to the application registry is reached by signal; done then means the signal
  // was sent.
  if (!application)
    return table.sendSignal(snapshot.pid, force ? platform::process_signal::kill : platform::process_signal::terminate) ? TerminationResult::done
                                                                      : TerminationResult::failed;
  const bool accepted = force ? applications.forceTerminate(*application) : applications.terminate(*application);
  return accepted ? TerminationResult::done : TerminationResult::failed;
}

}  // namespace corvane::service
