// Memory-pressure events: Linux has no event source, so the level is polled
// and an event fires only when the level changes (each event makes the
// status model schedule its own follow-up refresh, so a steady level must
// stay silent).
#pragma once

#include <functional>
#include <optional>

#include "menubar/model/MemoryReadings.h"
#include "menubar/model/Scheduler.h"

namespace corvane::menubar {

inline constexpr Scheduler::Duration kMemoryPressurePollInterval{5000};

class MemoryPressureMonitor {
 public:
  MemoryPressureMonitor(const MemoryReader& reader, Scheduler& scheduler,
                        Scheduler::Duration interval = kMemoryPressurePollInterval)
      : reader_(reader), scheduler_(scheduler), interval_(interval) {}
  ~MemoryPressureMonitor();
  MemoryPressureMonitor(const MemoryPressureMonitor&) = delete;
  MemoryPressureMonitor& operator=(const MemoryPressureMonitor&) = delete;

  // Takes the current level as the baseline (no event for it) and starts
  // polling; onEvent runs on the main thread for each change.
  void start(std::function<void()> onEvent);
  // One poll; public so that the application can also poll on demand.
  void poll();

 private:
  const MemoryReader& reader_;
  Scheduler& scheduler_;
  Scheduler::Duration interval_;
  std::function<void()> onEvent_;
  std::optional<HelperMemoryPressure> last_;
  std::optional<Scheduler::TimerId> timer_;
};

}  // namespace corvane::menubar
