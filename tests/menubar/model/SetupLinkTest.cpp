/*
 * Decides which texts count as a link that opens setup: the scheme must be corvanehelper, and then
 * either the host or the whole path has to be setup, compared without regard to case.
 */
#include "menubar/model/SetupLink.h"

#include <gtest/gtest.h>

namespace corvane::menubar {
namespace {

TEST(SetupLink, MatchesTheHostOrThePathInAnyCase) {
  struct Row {
    const char* url;
    bool matches;
  };
  // A path counts only as a whole: /setup after another host matches, /setup/more does not.
  const Row rows[] = {
      {"corvanehelper://setup", true},
      {"CorvaneHelper://SETUP", true},
      {"corvanehelper://setup/", true},
      {"corvanehelper://setup?from=mail", true},
      {"corvanehelper:///setup", true},
      {"corvanehelper://open/setup", true},
      {"corvanehelper:/Setup", true},
      {"CORVANEHELPER://SETUP", true},
      {"corvanehelper://other/setup", true},
      {"corvanehelper://other", false},
      {"corvanehelper://settings", false},
      {"https://setup", false},
      {"corvanehelper://open/setup/more", false},
      {"corvane://setup", false},
      {"https://setup/setup", false},
      {"setup", false},
      {"", false},
  };
  for (const auto& row : rows) EXPECT_EQ(isSetupDeepLink(row.url), row.matches) << row.url;
}

}  // namespace
}  // namespace corvane::menubar
