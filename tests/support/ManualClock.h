// A clock that moves only when told: the steady and the wall clock advance
// together.
#pragma once

#include <chrono>

#include "platform/runtime/Clock.h"

namespace corvane::testing {

// Both readings are stored values, so time stands still between calls to advance.
class ManualClock final : public platform::Clock {
 public:
  // The steady reading starts an hour past its epoch, so subtracting up to an hour from it stays
  // at or above zero.
  ManualClock()
      : steady_(std::chrono::steady_clock::time_point{} + std::chrono::hours(1)),
        wall_(std::chrono::system_clock::time_point{} + std::chrono::seconds(1'700'000'000)) {}
  std::chrono::steady_clock::time_point now() const override { return steady_; }
  std::chrono::system_clock::time_point wallNow() const override { return wall_; }
  template <typename Rep, typename Period>
  void advance(std::chrono::duration<Rep, Period> by) {
    // duration_cast cuts toward zero, so a step finer than a clock's tick is lost there; a
    // negative step moves both back.
    steady_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(by);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
  }

 private:
  std::chrono::steady_clock::time_point steady_;
  std::chrono::system_clock::time_point wall_;
};

}  // namespace corvane::testing
