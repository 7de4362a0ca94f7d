/*
 * Calls back when a sampled level differs from the last one; the timer captures this, so the
 * destructor has to cancel it.
 */
#include "menubar/model/MemoryPressureMonitor.h"

namespace corvane::menubar {

MemoryPressureMonitor::~MemoryPressureMonitor() {
  if (timer_) scheduler_.cancel(*timer_);
}

void MemoryPressureMonitor::start(std::function<void()> onEvent) {
  if (timer_) scheduler_.cancel(*timer_);
  onEvent_ = std::move(onEvent);
  last_ = reader_.pressureLevel();
  timer_ = scheduler_.every(interval_, [this] { poll(); });
}

void MemoryPressureMonitor::poll() {
  const auto level = reader_.pressureLevel();
  if (level == last_) return;
  // Saved first, so a poll from inside onEvent_ stays silent at the same level.
  last_ = level;
  if (onEvent_) onEvent_();
}

}  // namespace corvane::menubar
