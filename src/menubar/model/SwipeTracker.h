// Turns scroll events over the card area into page steps: one step per
// trackpad gesture once it has travelled 40 points, and at most one wheel
// step per quarter second.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "platform/runtime/Clock.h"

namespace corvane::menubar {

struct ScrollEvent {
  double deltaX = 0;
  double deltaY = 0;
  bool hasPreciseDeltas = false;  // trackpads and the like
  bool phaseBegan = false;
  bool phaseEnded = false;
  bool phaseCancelled = false;
  bool hasMomentumPhase = false;  // scrolling after the fingers lifted
};

inline constexpr double kSwipeStepDistance = 40.0;
inline constexpr std::chrono::milliseconds kWheelStepSpacing{250};

class RecommendationSwipeTracker {
 public:
  using Handler = std::function<bool(int step)>;

  explicit RecommendationSwipeTracker(const platform::Clock& clock) : clock_(clock) {}

  // +1 (next card), -1 (previous card) or no step.
  std::optional<int> step(const ScrollEvent& event);

  // While monitoring, handleEvent passes each step to the handler; at most
  // one handler is installed.
  void startMonitoring(Handler handler);
  void stopMonitoring() { handler_ = nullptr; }
  bool isMonitoring() const { return static_cast<bool>(handler_); }
  // True when the event is swallowed (a step the handler consumed).
  bool handleEvent(const ScrollEvent& event);

  double accumulated() const { return accumulated_; }
  bool didStepInGesture() const { return didStepInGesture_; }

 private:
  const platform::Clock& clock_;
  Handler handler_;
  double accumulated_ = 0;
  bool didStepInGesture_ = false;
  std::optional<std::chrono::steady_clock::time_point> lastWheelStep_;  // none: the distant past
};

}  // namespace corvane::menubar
