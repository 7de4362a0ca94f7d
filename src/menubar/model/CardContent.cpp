/*
 * Turns a recommendation into the panel's view of it through two separate switches over its kind:
 * one picks the symbol, localized texts and warning flag, the other picks the effect of the
 * action. Neither keeps state or performs the effect, so callers may ask in either order. A new
 * kind needs a case in both, and the two must agree on when a card has something to do.
 */
#include "menubar/model/CardContent.h"

#include "menubar/model/AccessGuidance.h"
#include "menubar/model/StringKeys.h"

namespace corvane::menubar {

CardContent cardContent(const HelperRecommendation& recommendation, const Localizer& texts) {
  using Kind = HelperRecommendation::Kind;
  namespace k = string_keys;
  switch (recommendation.kind) {
    case Kind::freeMemory:
      // Low disk space changes only the title and subtitle; symbol, action label and warning
      // colour match the ordinary memory card.
      if (recommendation.lowOnDisk)
        return {"memorychip.fill", texts.text(k::memoryCardDiskTitle),
                texts.text(k::memoryCardDiskSubtitle), texts.text(k::memoryCardAction), true};
      return {"memorychip.fill", texts.text(k::memoryCardTitle), texts.text(k::memoryCardSubtitle),
              texts.text(k::memoryCardAction), true};
    case Kind::runScan:
      // An absent daysSince selects the never-scanned texts, which also makes the dereference in
      // the return below valid. With a value of 12, the stale title is formatted with 12.
      if (!recommendation.daysSince)
        return {"sparkles", texts.text(k::menuScanNeverTitle), texts.text(k::menuScanNeverSubtitle),
                texts.text(k::menuScanAction), false};
      return {"sparkles", texts.format(k::menuScanStaleTitleFormat, {*recommendation.daysSince}),
              texts.text(k::menuScanStaleSubtitle), texts.text(k::menuScanAction), false};
    case Kind::updates:
      return {"arrow.triangle.2.circlepath",
              texts.format(k::menuUpdatesTitleFormat, {recommendation.count}), std::nullopt,
              texts.text(k::menuUpdatesAction), false};
    case Kind::grantAccess:
      // Without settings to open, the guidance takes the subtitle's place and the label stays
      // empty; recommendationEffect tests the same condition, so a card without a button also has
      // no effect.
      if (!recommendation.guidance.hasSettings())
        return {"lock.fill", texts.text(k::menuAccessTitle), cardGuidanceText(recommendation.guidance, texts),
                std::nullopt, true};
      return {"lock.fill", texts.text(k::menuAccessTitle), texts.text(k::menuAccessSubtitle),
              texts.text(k::menuAccessAction), true};
    case Kind::installCorvane:
      return {"arrow.down.circle.fill", texts.text(k::menuInstallTitle),
              texts.text(k::menuInstallSubtitle), texts.text(k::menuInstallAction), true};
    case Kind::freeUpSpace:
      return {"internaldrive.fill", texts.text(k::menuSpaceTitle), texts.text(k::menuSpaceSubtitle),
              texts.text(k::menuSpaceAction), true};
  }
  // Reached only if kind holds a value outside the cases above; the card is then blank and not a
  // warning.
  return {};
}

RecommendationEffect recommendationEffect(const HelperRecommendation& recommendation) {
  using Kind = HelperRecommendation::Kind;
  switch (recommendation.kind) {
    case Kind::freeMemory: return RecommendationEffect::nothing;
    case Kind::grantAccess:
      return recommendation.guidance.hasSettings() ? RecommendationEffect::showSetupWindow
                                                   : RecommendationEffect::nothing;
    case Kind::installCorvane: return RecommendationEffect::openWebsite;
    case Kind::runScan:
    case Kind::freeUpSpace: return RecommendationEffect::smartScanLink;
    case Kind::updates: return RecommendationEffect::updatesLink;
  }
  return RecommendationEffect::nothing;
}

}  // namespace corvane::menubar
