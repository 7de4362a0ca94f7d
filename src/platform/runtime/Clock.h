// Time sources and sleeps, injectable so that back-off and timeouts are
// tested without waiting.
#pragma once

#include <chrono>

namespace corvane::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time, for measuring durations.
  virtual std::chrono::steady_clock::time_point now() const = 0;
  // Wall-clock time, for time stamps.
  virtual std::chrono::system_clock::time_point wallNow() const = 0;
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleepFor(std::chrono::nanoseconds duration) = 0;
};

class SystemClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() const override {
    return std::chrono::steady_clock::now();
  }
  std::chrono::system_clock::time_point wallNow() const override {
    return std::chrono::system_clock::now();
  }
};

class ThreadSleeper final : public Sleeper {
 public:
  void sleepFor(std::chrono::nanoseconds duration) override;
};

// Shared production instances; they hold no state.
Clock& systemClock();
Sleeper& threadSleeper();

}  // namespace corvane::platform
