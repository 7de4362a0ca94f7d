// Everything the panel draws, worked out from one snapshot, the panel's
// state and the texts: the views only lay it out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "menubar/model/CardContent.h"
#include "menubar/model/Localization.h"
#include "menubar/model/MenuInput.h"
#include "menubar/model/PanelState.h"

namespace corvane::menubar {

// "v" + the short version string, or "v1.0" when the build has none.
std::string versionLabel(const std::optional<std::string>& shortVersion);

struct PresentationContext {
  Date now;  // when the panel is drawn (relative dates)
  std::optional<std::string> ownShortVersion;
  std::string publishedVersion;  // as stored; empty when absent
  std::string preferredLocalisation;
  std::string siteRoot;
};

struct CardView {
  HelperRecommendation recommendation;
  CardContent content;
  std::string accessibilityLabel;  // "card 2 of 3"
};

struct PanelPresentation {
  // Header
  MenuScreen screen = MenuScreen::main;
  std::string title;         // main screen
  std::string screenTitle;   // back button on the other screens
  std::string backAccessibility;
  std::string versionLabel;

  // Carousel
  std::vector<CardView> cards;
  std::int64_t currentPage = 0;
  std::vector<std::string> dotAccessibility;  // empty below two cards

  // Disk section
  std::string diskText;
  bool diskLow = false;
  double usedFraction = 0;

  // Scan line
  HelperScanLine::Kind scanKind = HelperScanLine::Kind::none;
  std::string scanText;
  std::optional<std::string> scanDate;

  // Open-main-application button
  bool showOpenMainApp = false;
  std::string openMainAppText;

  // Footer
  std::string settingsTitle;
  std::optional<std::string> updateUrl;
  std::string updateText;
  std::string updateHelp;
  std::string quitText;

  // Status item
  bool attention = false;
  std::string statusAccessibility;
};

PanelPresentation presentPanel(const HelperMenuInput& input, const PanelState& state,
                               const Localizer& texts, const PresentationContext& context);

}  // namespace corvane::menubar
