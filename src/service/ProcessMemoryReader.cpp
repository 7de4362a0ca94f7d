/*
 * Combines two readings of the process table, memory footprint and executable path, into one map
 * keyed by process id, and sums the footprints belonging to an application bundle. readAll takes
 * its ids from allProcessIDs, and its map is what footprint expects, so one reading can serve
 * several bundles.
 */
#include "service/ProcessMemoryReader.h"

#include "platform/process/ProcessTable.h"

namespace corvane::service {

namespace {
// Memory relief reads executables with a larger buffer than the process list.
constexpr std::size_t kPathBufferSize = 4096;
}  // namespace

std::vector<pid_t> ProcessMemoryReader::allProcessIDs(const platform::ProcessTable& table) {
  std::vector<pid_t> pids;
  const auto listed = table.processIdentifiers();
  if (!listed) return pids;
  for (const pid_t pid : *listed)
    if (pid > 0) pids.push_back(pid);
  return pids;
}

std::vector<pid_t> ProcessMemoryReader::allProcessIDs() { return allProcessIDs(platform::systemProcessTable()); }

std::map<pid_t, ProcessMemoryReader::Entry> ProcessMemoryReader::readAll(const platform::ProcessTable& table) {
  std::map<pid_t, Entry> entries;
  for (const pid_t pid : allProcessIDs(table)) {
    const auto footprint = table.physicalFootprint(pid);
    // A process whose footprint cannot be read gets no entry at all, so the map may be smaller
    // than the id list.
    if (!footprint) continue;
    Entry entry;
    entry.footprintBytes = *footprint;
    if (auto path = table.path(pid, kPathBufferSize); !path.empty()) entry.path = std::move(path);
    entries.emplace(pid, std::move(entry));
  }
  return entries;
}

std::map<pid_t, ProcessMemoryReader::Entry> ProcessMemoryReader::readAll() {
  return readAll(platform::systemProcessTable());
}

std::int64_t ProcessMemoryReader::footprint(const std::string& bundlePath, const std::map<pid_t, Entry>& entries,
                                            const std::set<pid_t>& excluding) {
  // The closing slash keeps neighbours apart: "/Applications/Foo.app/" is no prefix of
  // "/Applications/Foo.app.old/x", while "/Applications/Foo.app" would be.
  const std::string prefix = bundlePath.ends_with('/') ? bundlePath : bundlePath + "/";
  std::int64_t total = 0;
  for (const auto& [pid, entry] : entries) {
    if (excluding.contains(pid) || !entry.path || !entry.path->starts_with(prefix)) continue;
    total += entry.footprintBytes;
  }
  return total;
}

}  // namespace corvane::service
