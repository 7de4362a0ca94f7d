// Timers of the tray application, injectable so that the 60-second refresh,
// the 31-second follow-up and the other periods are tested without waiting.
// The application schedules on its event loop; tests advance a manual clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace corvane::menubar {

class Scheduler {
 public:
  using Duration = std::chrono::milliseconds;
  using TimerId = std::uint64_t;

  virtual ~Scheduler() = default;
  // Runs the task once, the delay from now, on the main thread.
  virtual TimerId after(Duration delay, std::function<void()> task) = 0;
  // Runs the task every interval, on the main thread, until cancelled.
  virtual TimerId every(Duration interval, std::function<void()> task) = 0;
  // Stops a timer; an unknown or finished id is ignored.
  virtual void cancel(TimerId id) = 0;
};

}  // namespace corvane::menubar
