// Physical footprints: of every process, and of all processes whose
// executable lies inside an application bundle. Keeps no state.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane::platform {
class ProcessTable;
}  // namespace corvane::platform

namespace corvane::service {

struct ProcessMemoryReader {
  struct Entry {
    std::optional<std::string> path;  // none when the executable cannot be read
    std::int64_t footprintBytes = 0;

    bool operator==(const Entry&) const = default;
  };

  // Every process id above 0, in the system's order.
  static std::vector<pid_t> allProcessIDs(const platform::ProcessTable& table);
  static std::vector<pid_t> allProcessIDs();
  // One entry per process whose footprint can be read.
  static std::map<pid_t, Entry> readAll(const platform::ProcessTable& table);
  static std::map<pid_t, Entry> readAll();
  // The footprints of the entries whose executable lies inside the bundle
  // folder (never the folder itself), leaving out the excluded ids.
  static std::int64_t footprint(const std::string& bundlePath, const std::map<pid_t, Entry>& entries,
                                const std::set<pid_t>& excluding);
};

}  // namespace corvane::service
