// The process table: ids, task figures, names, executables and owners of the
// machine's processes, read from /proc; a stand-in table serves the tests.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::platform {

// The signals sent to end a process: the request to end (SIGTERM) and the
// end it cannot refuse (SIGKILL).
namespace process_signal {
inline constexpr int terminate = 15;
inline constexpr int kill = 9;
}  // namespace process_signal

// What the kernel accounts for one process as a whole (every thread).
struct TaskInfo {
  std::uint64_t residentBytes = 0;
  // CPU time in timebase units (nanoseconds on Linux).
  std::uint64_t totalUser = 0;
  std::uint64_t totalSystem = 0;
};

// CPU time units: numerator / denominator nanoseconds per unit.
struct Timebase {
  std::uint32_t numerator = 1;
  std::uint32_t denominator = 1;
};

class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  // Every process id in the order the system lists them; none when the
  // table cannot be read.
  virtual std::optional<std::vector<pid_t>> processIdentifiers() const = 0;
  // None when the process is gone or cannot be read.
  virtual std::optional<TaskInfo> taskInfo(pid_t pid) const = 0;
  // The short process name (at most 16 bytes); "" when unreadable.
  virtual std::string name(pid_t pid) const = 0;
  // The executable's path when it fits a buffer of that many bytes with its
  // terminating zero; "" otherwise. Invalid UTF-8 is repaired.
  virtual std::string path(pid_t pid, std::size_t bufferSize) const = 0;
  // The effective user id; none when the owner cannot be read.
  virtual std::optional<uid_t> effectiveUid(pid_t pid) const = 0;
  // Memory only this process holds (anonymous resident plus swapped out);
  // none when the process cannot be read.
  virtual std::optional<std::int64_t> physicalFootprint(pid_t pid) const = 0;
  // Sends the signal (one of process_signal); false when it could not be
  // delivered.
  virtual bool sendSignal(pid_t pid, int signal) const = 0;
  virtual unsigned processorCount() const = 0;
  virtual Timebase timebase() const = 0;
};

// Reads <procRoot>/<pid>/{stat,comm,exe,status}; procRoot is "/proc" in
// production and a folder of captured files in tests.
class ProcProcessTable final : public ProcessTable {
 public:
  explicit ProcProcessTable(std::string procRoot = "/proc");
  std::optional<std::vector<pid_t>> processIdentifiers() const override;
  std::optional<TaskInfo> taskInfo(pid_t pid) const override;
  std::string name(pid_t pid) const override;
  std::string path(pid_t pid, std::size_t bufferSize) const override;
  std::optional<uid_t> effectiveUid(pid_t pid) const override;
  std::optional<std::int64_t> physicalFootprint(pid_t pid) const override;
  bool sendSignal(pid_t pid, int signal) const override;
  unsigned processorCount() const override;
  Timebase timebase() const override { return {1, 1}; }

 private:
  std::string file(pid_t pid, const char* name) const;
  std::string procRoot_;
  std::uint64_t nanosecondsPerTick_;
  std::uint64_t pageSize_;
};

ProcessTable& systemProcessTable();

// This process's own id.
pid_t ownProcessId();

}  // namespace corvane::platform
