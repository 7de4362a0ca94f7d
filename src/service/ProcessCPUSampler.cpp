#include "service/ProcessCPUSampler.h"

#include <algorithm>

#include "platform/runtime/Clock.h"

namespace corvane::service {

namespace {
// Listings closer together than this give no share: the ticks are too coarse.
constexpr double kMinimumElapsedSeconds = 0.05;
}  // namespace

ProcessCPUSampler::ProcessCPUSampler(const platform::Clock& clock, platform::Timebase timebase,
                                     unsigned processorCount)
    : clock_(clock),
      numerator_(timebase.denominator == 0 ? 1 : timebase.numerator),
      denominator_(timebase.denominator == 0 ? 1 : timebase.denominator),
      capPercent_(100.0 * std::max(1u, processorCount)) {}

double ProcessCPUSampler::cpuPercent(pid_t pid, std::uint64_t userTicks, std::uint64_t systemTicks) {
  const std::uint64_t total = userTicks + systemTicks;  // wraps modulo 2^64
  std::optional<std::uint64_t> previous;
  std::optional<std::chrono::steady_clock::time_point> last;
  {
    std::lock_guard guard(lock_);
    if (auto it = previousTicks_.find(pid); it != previousTicks_.end()) previous = it->second;
    last = lastSampleDate_;
    previousTicks_[pid] = total;
  }
  if (!previous || !last) return 0;
  const double elapsed = std::chrono::duration<double>(clock_.now() - *last).count();
  if (elapsed <= kMinimumElapsedSeconds) return 0;
  // A smaller total than before means the id now names a new process: its
  // time since the last listing is unknown.
  if (total < *previous) return 0;
  const double delta = static_cast<double>(total - *previous);
  const double share = delta * static_cast<double>(numerator_) / static_cast<double>(denominator_) /
                       1'000'000'000.0 / elapsed * 100.0;
  if (!(share > 0)) return 0;
  return std::min(share, capPercent_);
}

void ProcessCPUSampler::finishSample() {
  const auto now = clock_.now();
  std::lock_guard guard(lock_);
  lastSampleDate_ = now;
}

}  // namespace corvane::service
