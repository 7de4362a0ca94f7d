/*
 * Turns scroll events into single steps between cards: 1 for the next, -1 for the previous, or
 * nothing. Precise events add up within a gesture and give one step once the sum passes 40 points.
 * Wheel events step one by one, held apart by time on the manual clock. In both cases negative
 * deltas go forward and positive ones back.
 */
#include "menubar/model/SwipeTracker.h"

#include <gtest/gtest.h>

#include "menubar/FakeServices.h"

namespace corvane::menubar {
namespace {

using namespace std::chrono_literals;

ScrollEvent trackpad(double dx, bool began = false) {
  ScrollEvent e;
  e.deltaX = dx;
  e.hasPreciseDeltas = true;
  e.phaseBegan = began;
  return e;
}

ScrollEvent wheel(double dy) {
  ScrollEvent e;
  e.deltaY = dy;
  return e;
}

TEST(SwipeTracker, ATrackpadGestureStepsOnceAfterFortyPoints) {
  testing::ManualClock clock;
  RecommendationSwipeTracker tracker(clock);
  EXPECT_EQ(tracker.step(trackpad(-20, true)), std::nullopt);
  EXPECT_EQ(tracker.step(trackpad(-20)), std::nullopt);  // exactly 40: not yet
  EXPECT_EQ(tracker.step(trackpad(-5)), 1);               // 45: next card
  // However far the fingers travel on, a gesture that has stepped gives no second step.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(tracker.step(trackpad(-15)), std::nullopt);  // to 200

  ScrollEvent momentum = trackpad(-30);
  momentum.hasMomentumPhase = true;
  EXPECT_EQ(tracker.step(momentum), std::nullopt);

  ScrollEvent ended = trackpad(0);
  ended.phaseEnded = true;
  EXPECT_EQ(tracker.step(ended), std::nullopt);
  // The end clears both the sum and the mark, so the next gesture starts from zero and 25 + 25 =
  // 50 is enough to step.
  EXPECT_EQ(tracker.accumulated(), 0);
  EXPECT_FALSE(tracker.didStepInGesture());

  EXPECT_EQ(tracker.step(trackpad(25, true)), std::nullopt);
  EXPECT_EQ(tracker.step(trackpad(25)), -1);  // the next gesture steps back
}

TEST(SwipeTracker, MomentumAfterTheLiftNeverSteps) {
  testing::ManualClock clock;
  RecommendationSwipeTracker tracker(clock);
  ScrollEvent momentum = trackpad(-100);
  momentum.hasMomentumPhase = true;
  EXPECT_EQ(tracker.step(momentum), std::nullopt);
  ScrollEvent cancelled = trackpad(-100);
  // The cancelling event's own delta is far over 40 and still does not count.
  cancelled.phaseCancelled = true;
  EXPECT_EQ(tracker.step(cancelled), std::nullopt);
}

TEST(SwipeTracker, TheLargerAxisDecides) {
  testing::ManualClock clock;
  RecommendationSwipeTracker tracker(clock);
  ScrollEvent e = trackpad(-10, true);
  e.deltaY = 50;  // vertical wins: scrolling up goes back
  EXPECT_EQ(tracker.step(e), -1);
}

TEST(SwipeTracker, WheelStepsAreAQuarterSecondApart) {
  testing::ManualClock clock;
  RecommendationSwipeTracker tracker(clock);
  EXPECT_EQ(tracker.step(wheel(0)), std::nullopt);
  EXPECT_EQ(tracker.step(wheel(-1)), 1);  // the very first event steps
  clock.advance(200ms);
  EXPECT_EQ(tracker.step(wheel(-1)), std::nullopt);
  // The event refused at 200 ms did not restart the wait, which runs from the last step taken.
  clock.advance(100ms);  // 0.3 s after the last step
  EXPECT_EQ(tracker.step(wheel(1)), -1);
  clock.advance(250ms);  // exactly a quarter second: not more than it
  EXPECT_EQ(tracker.step(wheel(1)), std::nullopt);
  // 251 ms after that step, and the refusal at 250 ms has again left the wait alone.
  clock.advance(1ms);
  EXPECT_EQ(tracker.step(wheel(1)), -1);
}

TEST(SwipeTracker, MonitoringHandsStepsToTheHandler) {
  testing::ManualClock clock;
  RecommendationSwipeTracker tracker(clock);
  EXPECT_FALSE(tracker.handleEvent(wheel(-1)));  // not monitoring: passed on
  std::vector<int> steps;
  tracker.startMonitoring([&](int step) {
    steps.push_back(step);
    return true;
  });
  tracker.startMonitoring([&](int step) {  // replaces, never stacks
    steps.push_back(step * 10);
    return false;
  });
  clock.advance(1s);
  EXPECT_FALSE(tracker.handleEvent(wheel(-1)));
  // 10 can only come from the second handler, and its false is what handleEvent returned.
  EXPECT_EQ(steps, std::vector<int>{10});
  EXPECT_FALSE(tracker.handleEvent(wheel(0)));  // no step: passed on, handler not called
  EXPECT_EQ(steps.size(), 1u);
  tracker.stopMonitoring();
  EXPECT_FALSE(tracker.isMonitoring());
}

}  // namespace
}  // namespace corvane::menubar
