/*
 * Checks when a newer published version yields a link and which address that link has. The bare
 * comparison of number lists is pinned first, then the whole decision through helperUpdateUrl,
 * whose result is empty when there is nothing to offer.
 */
#include "menubar/model/UpdateLink.h"

#include <gtest/gtest.h>

namespace corvane::menubar {
namespace {

TEST(VersionComparison, ComparesPartByPartWithPrefixesLess) {
  using V = std::vector<std::int64_t>;
  EXPECT_TRUE(isVersionComponentsLessThan(V{1, 2}, V{1, 2, 1}));
  EXPECT_FALSE(isVersionComponentsLessThan(V{1, 2, 1}, V{1, 2}));
  EXPECT_FALSE(isVersionComponentsLessThan(V{1, 2}, V{1, 2}));
  // Parts compare as numbers, so 10 is above 9; compared as text, "10" would sort before "9".
  EXPECT_FALSE(isVersionComponentsLessThan(V{1, 10}, V{1, 9}));
  EXPECT_TRUE(isVersionComponentsLessThan(V{2}, V{10}));
  EXPECT_TRUE(isVersionComponentsLessThan(V{}, V{0}));
}

TEST(UpdateLink, AppearsOnlyForANewerPublishedVersion) {
  struct Row {
    std::optional<std::string> own;
    std::string published;
    bool link;
  };
  // A trailing zero part is no update: 1.2 and 1.2.0 count as equal here, although the bare
  // comparison ranks a prefix as less.
  const Row rows[] = {
      {"1.2", "1.2.0", false},
      {"1.2", "1.2.1", true},
      {"1.10", "1.9", false},
      {"2.0", "10.0", true},
      {"1.2", "", false},
      {"1.2", "1.3b", false},
      {"1.2", "latest", false},
      {std::nullopt, "9.9", false},
      {"dev", "9.9", false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(helperUpdateUrl(row.own, row.published, "en", "https://site").has_value(), row.link)
        << row.own.value_or("<none>") << " vs " << row.published;
}

TEST(UpdateLink, RussianGetsItsOwnPathOnlyForExactlyRu) {
  EXPECT_EQ(helperUpdateUrl("1.0", "1.1", "ru", "https://site"), "https://site/ru#extension");
  for (const char* localisation : {"ru-RU", "en", "", "RU", "uk"})
    EXPECT_EQ(helperUpdateUrl("1.0", "1.1", localisation, "https://site"), "https://site/#extension")
        << localisation;
}

}  // namespace
}  // namespace corvane::menubar
