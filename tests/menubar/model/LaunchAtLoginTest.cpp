/*
 * Follows a login item's numeric status to the state, the toggle and the approval row of the
 * settings view model. The model reads the status when it is made, again after a toggle request,
 * and on refresh; in between it keeps showing what it last read. The fake lets a test choose the
 * status that follows a request separately from the error it returns, so request and outcome can
 * disagree.
 */
#include "menubar/model/LaunchAtLogin.h"

#include <gtest/gtest.h>

#include "menubar/FakeServices.h"

namespace corvane::menubar {
namespace {

using testing::FakeLoginItem;

TEST(LaunchAtLogin, TheStatusMapsToTheStateTheToggleAndTheApprovalRow) {
  struct Row {
    int status;
    LaunchAtLoginState state;
    bool toggle;
    bool approval;
  };
  // Waiting for approval counts as switched on, because the item is registered, and it is the one
  // state that shows the approval row. The made-up values -1 and 99 fall back to disabled, so an
  // unknown status can't show the toggle as on.
  const Row rows[] = {
      {kLoginItemNotRegistered, LaunchAtLoginState::disabled, false, false},
      {kLoginItemEnabled, LaunchAtLoginState::enabled, true, false},
      {kLoginItemRequiresApproval, LaunchAtLoginState::requiresApproval, true, true},
      {kLoginItemNotFound, LaunchAtLoginState::disabled, false, false},
      {-1, LaunchAtLoginState::disabled, false, false},
      {99, LaunchAtLoginState::disabled, false, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(launchStateFromStatus(row.status), row.state) << row.status;
    FakeLoginItem item;
    // Has to come before the model is constructed, since the constructor takes the reading that
    // the getters below report.
    item.currentStatus = row.status;
    const HelperSettingsViewModel model(item);  // read when the screen is made
    EXPECT_EQ(model.toggleOn(), row.toggle) << row.status;
    EXPECT_EQ(model.showsApproval(), row.approval) << row.status;
  }
}

TEST(LaunchAtLogin, TheToggleAlwaysEndsShowingWhatTheServiceSays) {
  struct Row {
    const char* what;
    int before;
    bool set;
    std::optional<std::string> error;
    int after;
    LaunchAtLoginState shown;
  };
  // The status wins over both the request and the error. "failed but registered" reports "timed
  // out", yet the item ends up enabled and is shown so; "off refused" asks for off and stays
  // enabled.
  const Row rows[] = {
      {"registered", kLoginItemNotRegistered, true, std::nullopt, kLoginItemEnabled, LaunchAtLoginState::enabled},
      {"needs approval", kLoginItemNotRegistered, true, std::nullopt, kLoginItemRequiresApproval,
       LaunchAtLoginState::requiresApproval},
      {"refused", kLoginItemNotRegistered, true, "Operation not permitted", kLoginItemNotRegistered,
       LaunchAtLoginState::disabled},
      {"failed but registered", kLoginItemNotRegistered, true, "timed out", kLoginItemEnabled,
       LaunchAtLoginState::enabled},
      {"off from approval", kLoginItemRequiresApproval, false, std::nullopt, kLoginItemNotRegistered,
       LaunchAtLoginState::disabled},
      {"off refused", kLoginItemEnabled, false, "busy", kLoginItemEnabled, LaunchAtLoginState::enabled},
  };
  for (const auto& row : rows) {
    FakeLoginItem item;
    item.currentStatus = row.before;
    (row.set ? item.statusAfterRegister : item.statusAfterUnregister) = row.after;
    (row.set ? item.registerError : item.unregisterError) = row.error;
    HelperSettingsViewModel model(item);
    // Taken after construction, so the constructor's own read is not counted and the +1 below is
    // the single read after the request.
    const int reads = item.statusReads;
    model.setLaunchAtLogin(row.set);
    // One entry means one request, with no retry after an error.
    EXPECT_EQ(item.journal, std::vector<std::string>{row.set ? "register" : "unregister"}) << row.what;
    EXPECT_EQ(item.statusReads, reads + 1) << row.what;  // read again, error or not
    EXPECT_EQ(model.launchState(), row.shown) << row.what;
  }
}

TEST(LaunchAtLogin, AnApprovalGivenElsewhereShowsAtTheNextRefresh) {
  FakeLoginItem item;
  item.currentStatus = kLoginItemRequiresApproval;
  HelperSettingsViewModel model(item);
  EXPECT_TRUE(model.showsApproval());
  // Changes the status behind the model's back, as an approval given outside the helper would.
  item.currentStatus = kLoginItemEnabled;
  EXPECT_TRUE(model.showsApproval());  // nothing reads it by itself
  model.refresh();
  EXPECT_FALSE(model.showsApproval());
  EXPECT_TRUE(model.toggleOn());
}

// The root is passed without a trailing slash; the functions add the slash together with the page
// name.
TEST(LaunchAtLogin, TheSiteLinks) {
  EXPECT_EQ(supportPageUrl("https://corvane.app"), "https://corvane.app/support");
  EXPECT_EQ(privacyPageUrl("https://corvane.app"), "https://corvane.app/privacy");
}

}  // namespace
}  // namespace corvane::menubar
