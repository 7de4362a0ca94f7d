/*
 * Checks how a recommendation turns into the content of a card and the effect of its button, and
 * then how a deep link reaches the main application. The card tests run cardContent first with a
 * localizer that has no tables, so the keys show through, and then with small parsed tables, so
 * the filled-in texts show. The deep-link tests share a fixture whose fakes write into one
 * journal, which lets a test compare calls to the application and to the URL opener as a single
 * ordered list.
 */
#include "menubar/model/CardContent.h"

#include <gtest/gtest.h>

#include "menubar/FakeServices.h"
#include "menubar/model/DeepLinks.h"

namespace corvane::menubar {
namespace {

using R = HelperRecommendation;

// Without tables every text is its key, which shows which key was used.
const Localizer kKeysOnly(std::nullopt, std::nullopt);

// Compares whole CardContent values, so a change to any field of a card has to be repeated in its
// row. The updates card is the row with no subtitle. Its title comes back as the bare key because
// a key holds no placeholder for the count 11; FormatsTheDayAndUpdateCounts covers the filled-in
// titles.
TEST(CardContent, NamesTheKeysAndSymbolsOfEachCard) {
  struct Row {
    HelperRecommendation recommendation;
    CardContent expected;
  };
  const Row rows[] = {
      {R::freeMemory(false),
       {"memorychip.fill", "helper_memory.card_title", "helper_memory.card_subtitle",
        "helper_memory.card_action", true}},
      {R::freeMemory(true),
       {"memorychip.fill", "helper_memory.card_disk_title", "helper_memory.card_disk_subtitle",
        "helper_memory.card_action", true}},
      {R::runScan(std::nullopt),
       {"sparkles", "helper_menu.scan_never.title", "helper_menu.scan_never.subtitle",
        "helper_menu.scan.action", false}},
      {R::updates(11),
       {"arrow.triangle.2.circlepath", "helper_menu.updates.title_format", std::nullopt,
        "helper_menu.updates.action", false}},
      {R::grantAccess(),
       {"lock.fill", "helper_menu.access.title", "helper_menu.access.subtitle",
        "helper_menu.access.action", true}},
      {R::installCorvane(),
       {"arrow.down.circle.fill", "helper_menu.install.title", "helper_menu.install.subtitle",
        "helper_menu.install.action", true}},
      {R::freeUpSpace(),
       {"internaldrive.fill", "helper_menu.space.title", "helper_menu.space.subtitle",
        "helper_menu.space.action", true}},
  };
  for (const auto& row : rows) EXPECT_EQ(cardContent(row.recommendation, kKeysOnly), row.expected);
}

// Where nothing on the desktop can grant access, the access card has no
// action: its subtitle says how access is granted, and it does nothing.
TEST(CardContent, TheAccessCardWithoutSettingsSaysHowInsteadOfOfferingAnAction) {
  using Kind = AccessGuidance::Kind;
  struct Row {
    AccessGuidance guidance;
    std::string subtitle;
  };
  const Row rows[] = {
      {{Kind::flatpak, "com.corvane.Helper"}, "helper_menu.access.linux_flatpak"},
      {{Kind::snap, "corvane-helper"}, "helper_menu.access.linux_snap"},
      {{Kind::appArmor, "corvane"}, "helper_menu.access.linux_apparmor_format"},
      {{Kind::homePermissions, {}}, "helper_menu.access.linux_home_permissions"},
  };
  for (const auto& row : rows) {
    // Of the four subtitles, the AppArmor one is a format that takes the identifier from the
    // guidance. Under kKeysOnly it still comes back as its key, since there is no %@ in the key to
    // replace.
    const auto content = cardContent(R::grantAccess(row.guidance), kKeysOnly);
    EXPECT_EQ(content, (CardContent{"lock.fill", "helper_menu.access.title", row.subtitle, std::nullopt, true}));
    EXPECT_EQ(recommendationEffect(R::grantAccess(row.guidance)), RecommendationEffect::nothing);
  }
  // With a real text the identifier becomes visible: "corvane" replaces %@. The title has no entry
  // in this table, so just the subtitle is compared.
  const Localizer texts(StringTable::parse(R"({
      "helper_menu.access.linux_apparmor_format": "The profile %@ must allow your home folder."})", "en"),
                        std::nullopt);
  EXPECT_EQ(cardContent(R::grantAccess({Kind::appArmor, "corvane"}), texts).subtitle,
            "The profile corvane must allow your home folder.");
}

// The stale-scan title is a plural entry, so the count picks the form as well as filling it: 9
// takes "other" and 1 takes "one". The updates title is a single string that serves any count. The
// stale subtitle is left out of the table and therefore comes back as its key.
TEST(CardContent, FormatsTheDayAndUpdateCounts) {
  auto table = StringTable::parse(
      R"({"helper_menu.scan_stale.title_format":{"one":"%lld day","other":"%lld days"},
          "helper_menu.updates.title_format":"%lld updates"})",
      "en");
  Localizer texts(std::move(table), std::nullopt);
  EXPECT_EQ(cardContent(R::runScan(9), texts).title, "9 days");
  EXPECT_EQ(cardContent(R::runScan(1), texts).title, "1 day");
  EXPECT_EQ(cardContent(R::runScan(9), texts).subtitle, "helper_menu.scan_stale.subtitle");
  EXPECT_EQ(cardContent(R::updates(11), texts).title, "11 updates");
}

// The effect depends on the kind of card and not on its figures: a scan that never ran and one 8
// days old give the same link, and freeing up space leads there too. grantAccess() without
// guidance opens the setup window, while the guidance kinds tested above give nothing.
TEST(RecommendationEffects, MapEachCardToItsAction) {
  EXPECT_EQ(recommendationEffect(R::freeMemory(true)), RecommendationEffect::nothing);
  EXPECT_EQ(recommendationEffect(R::grantAccess()), RecommendationEffect::showSetupWindow);
  EXPECT_EQ(recommendationEffect(R::installCorvane()), RecommendationEffect::openWebsite);
  EXPECT_EQ(recommendationEffect(R::runScan(std::nullopt)), RecommendationEffect::smartScanLink);
  EXPECT_EQ(recommendationEffect(R::runScan(8)), RecommendationEffect::smartScanLink);
  EXPECT_EQ(recommendationEffect(R::freeUpSpace()), RecommendationEffect::smartScanLink);
  EXPECT_EQ(recommendationEffect(R::updates(2)), RecommendationEffect::updatesLink);
}

class DeepLinkTest : public ::testing::Test {
 protected:
  // Must stay above app_ and opener_: members are initialised in the order of declaration, and
  // both fakes are constructed with this journal and append to it.
  std::vector<std::string> journal_;
  testing::FakeMainApplication app_{journal_};
  testing::FakeUrlOpener opener_{journal_};
  InMemoryDefaults suite_;
  // The half second shows whether the date keeps its fraction on the way into the defaults.
  const Date now_ = dateFromSecondsSince1970(1'700'000'123.5);
};

// An application that is not running is launched in the background before its link is opened. Once
// it runs, opening the link is enough. Both calls use the same suite, so the second must replace
// "smartScan" with "updates".
TEST_F(DeepLinkTest, RecordsTheDestinationBeforeOpeningTheLink) {
  openDeepLink(LaunchDestination::smartScan, suite_, now_, app_, opener_);
  EXPECT_EQ(suite_.text(defaults_keys::launchDestination), "smartScan");
  EXPECT_EQ(suite_.number(defaults_keys::launchDestinationDate), 1'700'000'123.5);
  EXPECT_EQ(journal_, (std::vector<std::string>{"launchInBackground", "openUrl corvane://smart-scan"}));

  // Without this the second comparison would also see the two entries of the first call.
  journal_.clear();
  app_.running = true;
  openDeepLink(LaunchDestination::updates, suite_, now_, app_, opener_);
  EXPECT_EQ(suite_.text(defaults_keys::launchDestination), "updates");
  EXPECT_EQ(journal_, std::vector<std::string>{"openUrl corvane://updates"});
}

// The failed attempt still leaves its entry, so the journal shows the whole sequence: background
// launch, link, then a plain open as the last resort.
TEST_F(DeepLinkTest, FallsBackToOpeningTheApplication) {
  opener_.succeeds = false;
  openDeepLink(LaunchDestination::updates, suite_, now_, app_, opener_);
  EXPECT_EQ(journal_, (std::vector<std::string>{"launchInBackground", "openUrl corvane://updates", "open"}));
}

TEST_F(DeepLinkTest, WebsiteAndMainApplication) {
  openWebsite(opener_);
  openMainApp(app_);
  // Set before the next call so that launchCorvaneIfNeeded has nothing to do. The journal
  // therefore ends with the "open" from openMainApp.
  app_.running = true;
  launchCorvaneIfNeeded(app_);
  EXPECT_EQ(journal_, (std::vector<std::string>{"openUrl " + std::string(kProductSiteRoot), "open"}));
}

}  // namespace
}  // namespace corvane::menubar
