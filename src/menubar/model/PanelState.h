// The panel's own state: which screen it shows, the carousel page with its
// slide direction, the hover flag, and the rules that change them (screen
// switching, drags, scroll steps, dots, the free-memory card's action).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "menubar/model/MenuInput.h"

namespace corvane::menubar {

enum class MenuScreen { main, settings, memory };

class PanelState {
 public:
  // Runs a task on the next turn of the main queue; an animated page change
  // sets the direction one turn before the page.
  using Defer = std::function<void(std::function<void()>)>;
  explicit PanelState(Defer defer) : defer_(std::move(defer)) {}

  MenuScreen screen() const { return screen_; }
  std::int64_t recommendationIndex() const { return recommendationIndex_; }
  bool slidesForward() const { return slidesForward_; }
  bool isHoveringRecommendation() const { return hovering_; }
  // The most recent page change was animated (reduce motion off).
  bool lastChangeAnimated() const { return lastChangeAnimated_; }

  // Every opening of the panel shows the main screen and the first card.
  void panelShown();
  // Settings <-> main; from the memory screen it leads to settings.
  void toggleSettings();
  // The header's back button.
  void showMain() { screen_ = MenuScreen::main; }
  void setHovering(bool hovering) { hovering_ = hovering; }

  // The stored page clamped to the list (the stored value is kept).
  std::int64_t currentPage(std::int64_t count) const;

  void goToRecommendation(std::int64_t newPage, std::int64_t currentPage, bool reduceMotion);
  // A drag ended with this translation (points, negative x = leftwards).
  void handleDragEnd(double dx, double dy, std::int64_t count, std::int64_t currentPage,
                     bool reduceMotion);
  // A scroll step (+1 next, -1 previous) over the card area; true when the
  // event is consumed.
  bool handleScrollStep(int step, std::int64_t count, bool reduceMotion);

  // The card's action button: true when the panel handled it itself (the
  // free-memory card opens the memory screen); false when the caller
  // performs the recommendation.
  bool performAction(const HelperRecommendation& recommendation);

  // Called after every change above.
  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

 private:
  void changed() {
    if (onChange_) onChange_();
  }
  Defer defer_;
  std::function<void()> onChange_;
  MenuScreen screen_ = MenuScreen::main;
  std::int64_t recommendationIndex_ = 0;
  bool slidesForward_ = true;
  bool hovering_ = false;
  bool lastChangeAnimated_ = false;
  // Bumped by panelShown so that a change queued before it is dropped.
  std::uint64_t generation_ = 0;
};

// Minimum horizontal travel of a drag that changes the page.
inline constexpr double kDragPageThreshold = 30.0;
// Minimum distance before the card area starts tracking a drag.
inline constexpr double kDragMinimumDistance = 12.0;
inline constexpr double kPageAnimationSeconds = 0.28;

}  // namespace corvane::menubar
