// What a recommendation card shows: symbol, title, subtitle, action label
// and whether it is drawn in the warning colour.
#pragma once

#include <optional>
#include <string>

#include "menubar/model/Localization.h"
#include "menubar/model/MenuInput.h"

namespace corvane::menubar {

struct CardContent {
  std::string icon;  // symbol name
  std::string title;
  std::optional<std::string> subtitle;  // none for the updates card
  // The action button's label; none where the card has nothing to do (the
  // access card where nothing on the desktop can grant access: its
  // subtitle then says how access is granted instead).
  std::optional<std::string> action;
  bool isWarning = false;

  friend bool operator==(const CardContent&, const CardContent&) = default;
};

CardContent cardContent(const HelperRecommendation& recommendation, const Localizer& texts);

// What the card's action does when the panel does not handle it itself.
enum class RecommendationEffect { nothing, showSetupWindow, openWebsite, smartScanLink, updatesLink };
RecommendationEffect recommendationEffect(const HelperRecommendation& recommendation);

}  // namespace corvane::menubar
