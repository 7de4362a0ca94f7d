/*
 * Checks PanelState, which holds the current screen and the page of the recommendation carousel.
 * Animated page changes go through a defer function and take effect one turn later, while reduced
 * motion applies them at once. DeferQueue stands in for the main queue, so a test can look at the
 * state between the request and the change. Tests that pass nullptr instead use reduced motion
 * throughout.
 */
#include "menubar/model/PanelState.h"

#include <gtest/gtest.h>

#include <deque>

namespace corvane::menubar {
namespace {

// Holds deferred tasks until the test runs the next main-queue turn.
struct DeferQueue {
  std::deque<std::function<void()>> tasks;
  // The returned function captures this, so the queue has to outlive the PanelState that uses it.
  // The tests declare the queue first for that reason.
  PanelState::Defer defer() {
    return [this](std::function<void()> task) { tasks.push_back(std::move(task)); };
  }
  void runTurn() {
    // Taking the tasks out first means that one queued during this turn waits for the next, and
    // that the loop does not walk a deque that is being extended.
    auto pending = std::move(tasks);
    tasks.clear();
    for (auto& task : pending) task();
  }
};

TEST(PanelScreens, FollowTheTransitionTable) {
  DeferQueue queue;
  PanelState state(queue.defer());
  EXPECT_EQ(state.screen(), MenuScreen::main);
  state.toggleSettings();
  EXPECT_EQ(state.screen(), MenuScreen::settings);
  state.toggleSettings();
  EXPECT_EQ(state.screen(), MenuScreen::main);

  // The return value tells whether the panel handled the action itself by changing screens.
  // freeMemory does; the other kinds, looped over below, return false and leave the main screen in
  // place.
  EXPECT_TRUE(state.performAction(HelperRecommendation::freeMemory(false)));
  EXPECT_EQ(state.screen(), MenuScreen::memory);
  state.toggleSettings();  // memory -> settings, not main
  EXPECT_EQ(state.screen(), MenuScreen::settings);
  state.toggleSettings();
  EXPECT_EQ(state.screen(), MenuScreen::main);

  state.performAction(HelperRecommendation::freeMemory(true));
  state.showMain();
  EXPECT_EQ(state.screen(), MenuScreen::main);

  for (const auto& r : {HelperRecommendation::grantAccess(), HelperRecommendation::runScan(3),
                        HelperRecommendation::updates(2), HelperRecommendation::installCorvane(),
                        HelperRecommendation::freeUpSpace()}) {
    EXPECT_FALSE(state.performAction(r));
    EXPECT_EQ(state.screen(), MenuScreen::main);
  }
}

TEST(PanelScreens, ReopeningShowsTheMainScreenAndTheFirstCard) {
  DeferQueue queue;
  PanelState state(queue.defer());
  state.toggleSettings();
  // With reduced motion the page is 2 right away, so the reset to 0 below is a real change.
  state.goToRecommendation(2, 0, /*reduceMotion=*/true);
  state.panelShown();
  EXPECT_EQ(state.screen(), MenuScreen::main);
  EXPECT_EQ(state.recommendationIndex(), 0);
}

TEST(Carousel, AnimatedPageChangesSetTheDirectionOneTurnEarly) {
  DeferQueue queue;
  PanelState state(queue.defer());
  // The arguments are the target page, the current page and whether to reduce motion. The
  // direction is set during the call and the index follows in the next turn.
  state.goToRecommendation(1, 0, false);
  EXPECT_TRUE(state.slidesForward());
  EXPECT_EQ(state.recommendationIndex(), 0);
  queue.runTurn();
  EXPECT_EQ(state.recommendationIndex(), 1);
  EXPECT_TRUE(state.lastChangeAnimated());

  state.goToRecommendation(0, 1, false);
  EXPECT_FALSE(state.slidesForward());
  queue.runTurn();
  EXPECT_EQ(state.recommendationIndex(), 0);

  state.goToRecommendation(0, 0, false);  // same page: nothing
  EXPECT_TRUE(queue.tasks.empty());
}

TEST(Carousel, ReduceMotionChangesAtOnce) {
  DeferQueue queue;
  PanelState state(queue.defer());
  state.goToRecommendation(2, 0, true);
  EXPECT_EQ(state.recommendationIndex(), 2);
  EXPECT_FALSE(state.lastChangeAnimated());
  EXPECT_TRUE(queue.tasks.empty());
}

TEST(Carousel, APageChangeQueuedBeforeReopeningIsDropped) {
  DeferQueue queue;
  PanelState state(queue.defer());
  state.goToRecommendation(2, 0, false);
  state.panelShown();
  // The old task is still in the queue and runs after panelShown(), yet it must not move the
  // reopened panel to page 2.
  queue.runTurn();
  EXPECT_EQ(state.recommendationIndex(), 0);
}

TEST(Carousel, DragsStepOnlyWhenMostlyHorizontalAndLongEnough) {
  struct Row {
    double dx, dy;
    std::int64_t count, current;
    std::int64_t expected;
  };
  // A step needs more than 30 horizontally and more horizontal than vertical movement. So -31 with
  // 5 moves from 0 to 1, while -40 with 40 does nothing.
  const Row rows[] = {
      {-31, 5, 3, 0, 1},    // left: next
      {31, 5, 3, 1, 0},     // right: previous
      {-30, 0, 3, 0, 0},    // exactly 30: nothing
      {30, 0, 3, 1, 1},
      {-40, 41, 3, 0, 0},   // more vertical than horizontal
      {-40, 40, 3, 0, 0},   // equal: nothing
      {-50, 0, 3, 2, 2},    // last card: no wrap
      {50, 0, 3, 0, 0},     // first card: no wrap
      {-50, 0, 1, 0, 0},    // one card
  };
  for (const auto& row : rows) {
    PanelState state(nullptr);
    // A request for the page already shown is ignored, so -1 is given as the current page to make
    // the setup work for page 0 too.
    state.goToRecommendation(row.current, -1, true);
    state.handleDragEnd(row.dx, row.dy, row.count, row.current, true);
    EXPECT_EQ(state.recommendationIndex(), row.expected) << row.dx << "," << row.dy;
  }
}

TEST(Carousel, ScrollStepsAreConsumedOnlyOverSeveralCards) {
  PanelState state(nullptr);
  // The return value says whether the step was consumed. That takes hovering and at least two
  // cards, but not an actual page change.
  EXPECT_FALSE(state.handleScrollStep(1, 3, true));  // not hovering
  state.setHovering(true);
  EXPECT_FALSE(state.handleScrollStep(1, 1, true));  // one card: passed on
  EXPECT_FALSE(state.handleScrollStep(1, 0, true));
  EXPECT_TRUE(state.handleScrollStep(1, 2, true));
  EXPECT_EQ(state.recommendationIndex(), 1);
  EXPECT_TRUE(state.handleScrollStep(1, 2, true));  // at the last card: consumed, stays
  EXPECT_EQ(state.recommendationIndex(), 1);
  EXPECT_TRUE(state.handleScrollStep(-1, 2, true));
  EXPECT_EQ(state.recommendationIndex(), 0);
}

TEST(Carousel, AShrunkenListShowsItsLastCard) {
  PanelState state(nullptr);
  state.goToRecommendation(3, 0, true);
  // The page is limited to count - 1 when read, so a stored 3 shows as 1 in a list of two. An
  // empty list gives 0.
  EXPECT_EQ(state.currentPage(2), 1);
  EXPECT_EQ(state.recommendationIndex(), 3);  // the stored page is kept
  EXPECT_EQ(state.currentPage(0), 0);
  state.setHovering(true);
  // The step starts from the visible page 1, not the stored 3, and so lands on 0.
  EXPECT_TRUE(state.handleScrollStep(-1, 2, true));
  EXPECT_EQ(state.recommendationIndex(), 0);
}

}  // namespace
}  // namespace corvane::menubar
