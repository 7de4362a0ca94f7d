/*
 * Keeps one running total per precise-scroll gesture and one timestamp for wheel steps.
 * handleEvent feeds each event to step while a handler is installed, and the handler's answer
 * decides whether the event is swallowed.
 */
#include "menubar/model/SwipeTracker.h"

#include <cmath>

namespace corvane::menubar {

std::optional<int> RecommendationSwipeTracker::step(const ScrollEvent& event) {
  const double delta =
      std::fabs(event.deltaX) >= std::fabs(event.deltaY) ? event.deltaX : event.deltaY;
  if (event.hasPreciseDeltas) {
    if (event.phaseBegan) {
      accumulated_ = 0;
      didStepInGesture_ = false;
    }
    if (event.phaseEnded || event.phaseCancelled) {
      accumulated_ = 0;
      didStepInGesture_ = false;
      return std::nullopt;
    }
    if (event.hasMomentumPhase || didStepInGesture_) return std::nullopt;
    // Subtracting makes negative scrolling count forward: deltas of -25 and -20 total 45, which
    // exceeds 40 and gives +1.
    accumulated_ -= delta;
    if (std::fabs(accumulated_) > kSwipeStepDistance) {
      didStepInGesture_ = true;
      return accumulated_ > 0 ? 1 : -1;
    }
    return std::nullopt;
  }
  if (delta == 0) return std::nullopt;
  const auto now = clock_.now();
  // Suppressed events leave the timestamp alone, so a steadily turning wheel still steps again
  // after the interval.
  if (lastWheelStep_ && now - *lastWheelStep_ <= kWheelStepSpacing) return std::nullopt;
  lastWheelStep_ = now;
  return delta < 0 ? 1 : -1;
}

void RecommendationSwipeTracker::startMonitoring(Handler handler) {
  stopMonitoring();
  handler_ = std::move(handler);
}

bool RecommendationSwipeTracker::handleEvent(const ScrollEvent& event) {
  if (!handler_) return false;
  const auto s = step(event);
  if (!s) return false;
  return handler_(*s);
}

}  // namespace corvane::menubar
