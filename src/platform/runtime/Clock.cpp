/*
 * Puts the calling thread to sleep and hands out one shared clock and sleeper, each built on first
 * use.
 */
#include "platform/runtime/Clock.h"

#include <thread>

namespace corvane::platform {

void ThreadSleeper::sleepFor(std::chrono::nanoseconds duration) {
  std::this_thread::sleep_for(duration);
}

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

Sleeper& threadSleeper() {
  static ThreadSleeper sleeper;
  return sleeper;
}

}  // namespace corvane::platform
