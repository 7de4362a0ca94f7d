/*
 * Holds the panel's screen and carousel page and turns drags, scroll steps and card actions into
 * changes of them. Drags and scroll steps both end in goToRecommendation(), which sets the slide
 * direction first and, when animated, the page in a deferred task. The generation number ties such
 * a task to the opening of the panel it was queued in.
 */
#include "menubar/model/PanelState.h"

#include <algorithm>
#include <cmath>

namespace corvane::menubar {

void PanelState::panelShown() {
  recommendationIndex_ = 0;
  // Opening shows the first card as it is; only a page change slides.
  lastChangeAnimated_ = false;
  screen_ = MenuScreen::main;
  ++generation_;
  changed();
}

void PanelState::toggleSettings() {
  screen_ = screen_ == MenuScreen::settings ? MenuScreen::main : MenuScreen::settings;
  changed();
}

std::int64_t PanelState::currentPage(std::int64_t count) const {
  if (count < 1) return 0;
  // A stored index of 4 with three cards gives 2; the index itself is kept.
  return std::clamp<std::int64_t>(recommendationIndex_, 0, count - 1);
}

void PanelState::goToRecommendation(std::int64_t newPage, std::int64_t currentPage,
                                    bool reduceMotion) {
  if (newPage == currentPage) return;
  slidesForward_ = currentPage < newPage;
  lastChangeAnimated_ = !reduceMotion;
  if (reduceMotion || !defer_) {
    recommendationIndex_ = newPage;
    changed();
    return;
  }
  // Announces the new direction while the old page is still current, so observers know it before
  // the page moves.
  changed();
  defer_([this, newPage, generation = generation_] {
    // The panel was shown again since queuing; applying the page now would undo its reset to the
    // first card.
    if (generation != generation_) return;
    recommendationIndex_ = newPage;
    changed();
  });
}

void PanelState::handleDragEnd(double dx, double dy, std::int64_t count, std::int64_t currentPage,
                               bool reduceMotion) {
  // Written as a negation so that a NaN distance is rejected too; exactly 30 does not turn the
  // page.
  if (!(std::fabs(dx) > kDragPageThreshold)) return;
  if (!(std::fabs(dx) > std::fabs(dy))) return;
  // A leftward drag goes forward: dx -40, dy 10 on page 0 of 3 leads to page 1.
  const int step = dx < 0 ? 1 : -1;
  const std::int64_t target = currentPage + step;
  if (target < 0 || target > count - 1) return;
  goToRecommendation(target, currentPage, reduceMotion);
}

bool PanelState::handleScrollStep(int step, std::int64_t count, bool reduceMotion) {
  if (!hovering_) return false;
  if (count < 2) return false;
  const std::int64_t current = currentPage(count);
  const std::int64_t target = current + step;
  if (target >= 0 && target <= count - 1) goToRecommendation(target, current, reduceMotion);
  // A step past either end moves nothing but is still consumed.
  return true;
}

bool PanelState::performAction(const HelperRecommendation& recommendation) {
  if (recommendation.kind != HelperRecommendation::Kind::freeMemory) return false;
  screen_ = MenuScreen::memory;
  changed();
  return true;
}

}  // namespace corvane::menubar
