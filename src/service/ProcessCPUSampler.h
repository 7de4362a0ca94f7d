// CPU shares between process listings: remembers each process's CPU total
// and the time the last listing finished.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/process/ProcessTable.h"

namespace corvane::platform {
class Clock;
}  // namespace corvane::platform

namespace corvane::service {

class ProcessCPUSampler {
 public:
  // The clock must outlive the sampler; a denominator of 0 counts as 1/1.
  ProcessCPUSampler(const platform::Clock& clock, platform::Timebase timebase, unsigned processorCount);
  ProcessCPUSampler(const ProcessCPUSampler&) = delete;
  ProcessCPUSampler& operator=(const ProcessCPUSampler&) = delete;

  // The share of one processor, in percent, that the process used since the
  // last finished listing; 0 without an earlier total or listing. Always
  // stores the new total.
  double cpuPercent(pid_t pid, std::uint64_t userTicks, std::uint64_t systemTicks);
  // Stamps the end of a listing: the reference time of the next one.
  void finishSample();

 private:
  const platform::Clock& clock_;
  std::uint64_t numerator_;
  std::uint64_t denominator_;
  double capPercent_;

  std::mutex lock_;
  std::unordered_map<pid_t, std::uint64_t> previousTicks_;
  std::optional<std::chrono::steady_clock::time_point> lastSampleDate_;
};

}  // namespace corvane::service
