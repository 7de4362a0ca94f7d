/*
 * Checks presentPanel(), which combines a menu input, the panel state, a localizer and a context
 * into the finished texts and flags of the panel. The texts come from the localization files in
 * the source tree, so rewording one of them can break an expectation here. The returned
 * presentation is a snapshot: after a change to the input or state, a test has to call
 * presentPanel() again.
 */
#include "menubar/model/PanelPresentation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace corvane::menubar {
namespace {

// Given both to the scenario and to the context, so relative dates come out the same on each run.
const Date kNow = dateFromSecondsSince1970(1'700'000'000);

// The English table is passed second for each language; for "en" the same file is therefore loaded
// twice.
Localizer shippedTexts(const std::string& language) {
  auto load = [](const std::string& name) {
    // CORVANE_SOURCE_DIR has to be defined by the build as a string. If the file cannot be opened,
    // the stream stays empty and parse() receives an empty text.
    std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/resources/localization/" + name + ".json");
    std::stringstream text;
    text << in.rdbuf();
    return StringTable::parse(text.str(), name);
  };
  return Localizer(load(language), load("en"));
}

// The default empty published version yields no update link. The fourth field stays "en" in the
// Russian test as well, where texts and dates follow the localizer.
PresentationContext context(std::string published = "") {
  return {kNow, "1.0", std::move(published), "en", "https://site"};
}

TEST(PanelPresentation, TheOkScenarioInEnglish) {
  // No defer function is needed, because these tests start no animated page change.
  PanelState state(nullptr);
  const auto p = presentPanel(*HelperMenuInput::previewInput("ok", kNow), state, shippedTexts("en"), context());
  EXPECT_EQ(p.title, "Corvane Helper");
  EXPECT_EQ(p.versionLabel, "v1.0");
  EXPECT_TRUE(p.cards.empty());
  EXPECT_TRUE(p.dotAccessibility.empty());
  EXPECT_EQ(p.diskText, "142 GB free of 494 GB");
  EXPECT_FALSE(p.diskLow);
  // 494 minus the 142 GB free leaves 352 used, about 71 percent, which is below the low-disk
  // limit.
  EXPECT_NEAR(p.usedFraction, 352.0 / 494.0, 1e-12);
  EXPECT_EQ(p.scanKind, HelperScanLine::Kind::result);
  EXPECT_EQ(p.scanText, "3.5 GB can be cleaned");
  EXPECT_EQ(p.scanDate, "2 hr. ago");
  EXPECT_TRUE(p.showOpenMainApp);
  EXPECT_FALSE(p.updateUrl);
  EXPECT_FALSE(p.attention);
  EXPECT_EQ(p.statusAccessibility, "Corvane Helper");
}

TEST(PanelPresentation, CardsCarryTheirPositionAndTheBadge) {
  PanelState state(nullptr);
  const auto p = presentPanel(*HelperMenuInput::previewInput("multi", kNow), state, shippedTexts("en"), context());
  // Stops the test before the indexing below if cards are missing. Labels count from one, so index
  // 1 reads as 2 of 3.
  ASSERT_EQ(p.cards.size(), 3u);
  EXPECT_EQ(p.cards[1].accessibilityLabel, "Recommendation 2 of 3");
  EXPECT_EQ(p.dotAccessibility.size(), 3u);
  EXPECT_EQ(p.cards[2].content.title, "11 app updates available");
  EXPECT_TRUE(p.diskLow);
  EXPECT_TRUE(p.attention);
  EXPECT_EQ(p.statusAccessibility, "Corvane Helper needs your attention");
}

TEST(PanelPresentation, ScanLineTexts) {
  PanelState state(nullptr);
  auto input = *HelperMenuInput::previewInput("ok", kNow);
  input.summary->reclaimableBytes = 0;
  auto p = presentPanel(input, state, shippedTexts("en"), context());
  EXPECT_EQ(p.scanText, "Nothing to clean");
  EXPECT_TRUE(p.scanDate);
  input.summary->lastScanAt.reset();
  // Without a last scan, some finding is needed to keep the result line. Two issues do that, while
  // the text still depends on the zero reclaimable bytes.
  input.summary->issuesCount = 2;
  p = presentPanel(input, state, shippedTexts("en"), context());
  EXPECT_EQ(p.scanText, "Nothing to clean");
  EXPECT_FALSE(p.scanDate);

  p = presentPanel(*HelperMenuInput::previewInput("scanning", kNow), state, shippedTexts("en"), context());
  EXPECT_EQ(p.scanKind, HelperScanLine::Kind::scanning);
  EXPECT_EQ(p.scanText, "Corvane is scanning…");
  EXPECT_FALSE(p.scanDate);

  p = presentPanel(*HelperMenuInput::previewInput("notInstalled", kNow), state, shippedTexts("en"), context());
  EXPECT_EQ(p.scanKind, HelperScanLine::Kind::none);
  EXPECT_FALSE(p.showOpenMainApp);
}

TEST(PanelPresentation, TheUpdateLinkShowsThePublishedVersionAsStored) {
  PanelState state(nullptr);
  const auto input = *HelperMenuInput::previewInput("ok", kNow);
  auto p = presentPanel(input, state, shippedTexts("en"), context("1.3.0"));
  EXPECT_EQ(p.updateUrl, "https://site/#extension");
  EXPECT_EQ(p.updateText, "Download 1.3.0");
  // 1.0.0 does not count as newer than the context's 1.0, so no link is offered.
  p = presentPanel(input, state, shippedTexts("en"), context("1.0.0"));
  EXPECT_FALSE(p.updateUrl);
}

TEST(PanelPresentation, RussianTextsAndHeaderTitles) {
  PanelState state(nullptr);
  const auto input = *HelperMenuInput::previewInput("memory", kNow);
  auto p = presentPanel(input, state, shippedTexts("ru"), context());
  EXPECT_EQ(p.diskText, "Свободно 142 ГБ из 494 ГБ");
  EXPECT_EQ(p.scanDate, "2 ч назад");
  ASSERT_EQ(p.cards.size(), 1u);
  EXPECT_EQ(p.cards[0].content.title, "Памяти не хватает");
  // Uses the card from the previous snapshot to move the state to the memory screen; the new title
  // appears once the panel is presented again.
  state.performAction(p.cards[0].recommendation);
  p = presentPanel(input, state, shippedTexts("ru"), context());
  EXPECT_EQ(p.screen, MenuScreen::memory);
  EXPECT_EQ(p.screenTitle, "Память");
  state.toggleSettings();
  p = presentPanel(input, state, shippedTexts("ru"), context());
  EXPECT_EQ(p.screenTitle, "Настройки");
  EXPECT_EQ(p.backAccessibility, "Назад");
}

// A missing version gives the same label as 1.0.
TEST(VersionLabel, FallsBackToOnePointZero) {
  EXPECT_EQ(versionLabel("2.3.1"), "v2.3.1");
  EXPECT_EQ(versionLabel(std::nullopt), "v1.0");
}

}  // namespace
}  // namespace corvane::menubar
