/*
 * Resolves a snapshot, the panel's state and the localised texts into one value of display strings
 * and flags. The recommendation list is computed once and feeds the cards, the page clamp, the dot
 * labels and the attention flag, so these agree with each other. The snapshot's rules measure time
 * from input.now, while the relative scan date is measured from context.now.
 */
#include "menubar/model/PanelPresentation.h"

#include "menubar/model/Formatting.h"
#include "menubar/model/StringKeys.h"
#include "menubar/model/UpdateLink.h"

namespace corvane::menubar {

std::string versionLabel(const std::optional<std::string>& shortVersion) {
  return "v" + shortVersion.value_or("1.0");
}

PanelPresentation presentPanel(const HelperMenuInput& input, const PanelState& state,
                               const Localizer& texts, const PresentationContext& context) {
  namespace k = string_keys;
  const std::string language = texts.language();
  PanelPresentation p;

  p.screen = state.screen();
  p.title = texts.text(k::setupMenuTitle);
  // The main screen also gets the settings title here; only the memory screen differs.
  p.screenTitle = state.screen() == MenuScreen::memory ? texts.text(k::memoryTitle)
                                                       : texts.text(k::settingsTitle);
  p.backAccessibility = texts.text(k::settingsBack);
  p.versionLabel = versionLabel(context.ownShortVersion);

  const auto recommendations = input.recommendations();
  const auto count = static_cast<std::int64_t>(recommendations.size());
  // The stored page may lie beyond a list that has shrunk, so the clamped page is published.
  p.currentPage = state.currentPage(count);
  for (std::int64_t i = 0; i < count; ++i) {
    const auto& recommendation = recommendations[static_cast<std::size_t>(i)];
    // Positions are spoken from 1: index 1 of three cards is labelled with 2 and 3.
    const std::string label = texts.format(k::menuRecommendationAccessibility, {i + 1, count});
    p.cards.push_back({recommendation, cardContent(recommendation, texts), label});
    if (count >= 2) p.dotAccessibility.push_back(label);
  }

  p.diskLow = isLowOnDisk(input.disk);
  p.usedFraction = usedFraction(input.disk);
  p.diskText = texts.format(
      k::menuDiskFreeFormat,
      {formatByteCount(input.disk.free, ByteCountStyle::file, language, texts.numberLocale()),
       formatByteCount(input.disk.total, ByteCountStyle::file, language, texts.numberLocale())});

  const auto scanLine = input.scanLine();
  p.scanKind = scanLine.kind;
  if (scanLine.kind == HelperScanLine::Kind::scanning) {
    p.scanText = texts.text(k::monitorCorvaneScanning);
  } else if (scanLine.kind == HelperScanLine::Kind::result) {
    // A result can have nothing to reclaim, for instance when a scan date is known but the byte
    // count is 0; it then gets its own text instead of a zero size.
    p.scanText = scanLine.reclaimableBytes < 1
                     ? texts.text(k::menuNothingToClean)
                     : texts.format(k::menuReclaimableFormat,
                                    {formatByteCount(scanLine.reclaimableBytes,
                                                     ByteCountStyle::file, language, texts.numberLocale())});
    // A result without a date leaves scanDate empty.
    if (scanLine.date) p.scanDate = formatRelativeDate(*scanLine.date, context.now, language);
  }

  p.showOpenMainApp = input.isCorvaneInstalled;
  p.openMainAppText = texts.text(k::setupMenuOpenCorvane);

  p.settingsTitle = texts.text(k::settingsTitle);
  p.updateUrl = helperUpdateUrl(context.ownShortVersion, context.publishedVersion,
                                context.preferredLocalisation, context.siteRoot);
  // Without a link updateText stays empty, whereas updateHelp is filled either way.
  if (p.updateUrl)
    p.updateText = texts.format(k::setupMenuDownloadUpdateFormat, {context.publishedVersion});
  p.updateHelp = texts.text(k::setupMenuHelperUpdateAvailable);
  p.quitText = texts.text(k::setupMenuQuit);

  // Taken from the same list as the cards, so the status item asks for attention only when a card
  // that calls for it is present.
  p.attention = needsAttention(recommendations);
  p.statusAccessibility =
      p.attention ? texts.text(k::setupMenuBarFdaRequired) : texts.text(k::setupMenuTitle);
  return p;
}

}  // namespace corvane::menubar
