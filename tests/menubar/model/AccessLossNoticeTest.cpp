/*
 * Runs the launch check against in-memory fakes and compares what it asked of the notification
 * service with what it left in the defaults. The check weighs the stored last known access against
 * the current probe, acts, then stores the current value for the next launch. That stored flag is
 * the only memory between launches: fresh defaults per row keep the tables independent, while the
 * last test reuses one set to play several launches in a row.
 */
#include "menubar/model/AccessLossNotice.h"

#include <gtest/gtest.h>

#include "menubar/FakeServices.h"

namespace corvane::menubar {
namespace {

// Both calls go to one journal, so a test sees their order and number, and an empty journal means
// neither was made.
class RecordingNotices final : public HelperNotificationService {
 public:
  void requestAuthorization() override { journal.push_back("authorization"); }
  void postFullDiskAccessLost() override { journal.push_back("notice"); }
  std::vector<std::string> journal;
};

enum class Stored { none, text, flagFalse, flagTrue };

TEST(AccessLossNotice, TheLaunchDecisionTable) {
  struct Row {
    Stored previous;
    bool granted;
    std::vector<std::string> journal;
  };
  // Granted access asks for authorization whatever was stored. Without access, only a stored true
  // flag leads to the notice.
  const Row rows[] = {
      {Stored::none, true, {"authorization"}},  {Stored::none, false, {}},
      {Stored::text, true, {"authorization"}},  {Stored::text, false, {}},  // a text counts as none
      {Stored::flagFalse, true, {"authorization"}}, {Stored::flagFalse, false, {}},
      {Stored::flagTrue, true, {"authorization"}},  {Stored::flagTrue, false, {"notice"}},
  };
  for (const auto& row : rows) {
    InMemoryDefaults defaults;
    testing::FakeProbes probes;
    RecordingNotices notices;
    probes.access = row.granted;
    // The text reads "true" on purpose: if it were parsed as a flag, the row without access would
    // post a notice.
    if (row.previous == Stored::text) defaults.setText(defaults_keys::fullDiskAccessLastKnown, "true");
    if (row.previous == Stored::flagFalse) defaults.setFlag(defaults_keys::fullDiskAccessLastKnown, false);
    if (row.previous == Stored::flagTrue) defaults.setFlag(defaults_keys::fullDiskAccessLastKnown, true);
    checkFullDiskAccessAtLaunch(probes, defaults, notices);
    const std::string name = std::to_string(static_cast<int>(row.previous)) + (row.granted ? " granted" : " lost");
    EXPECT_EQ(notices.journal, row.journal) << name;
    EXPECT_EQ(defaults.flag(defaults_keys::fullDiskAccessLastKnown), row.granted) << name;  // always a flag now
  }
}

TEST(AccessLossNotice, ASwitchedOffNoticeStillRecordsTheLoss) {
  struct Row {
    const char* what;
    std::function<void(InMemoryDefaults&)> store;
    bool posts;
  };
  // The lambdas below capture this by reference, so it has to outlive the rows.
  const std::string key(defaults_keys::fullDiskAccessLostNoticeEnabled);
  // Unlike the last known access, this setting is read loosely. Absent means on, a number counts
  // when it is not zero, and a text may have leading spaces, a sign or zeros: "-001" is on, "no"
  // is off.
  const Row rows[] = {
      {"absent", [](InMemoryDefaults&) {}, true},
      {"false", [&](InMemoryDefaults& d) { d.setFlag(key, false); }, false},
      {"true", [&](InMemoryDefaults& d) { d.setFlag(key, true); }, true},
      {"0", [&](InMemoryDefaults& d) { d.setNumber(key, 0); }, false},
      {"2", [&](InMemoryDefaults& d) { d.setNumber(key, 2); }, true},
      {"\" YES\"", [&](InMemoryDefaults& d) { d.setText(key, " YES"); }, true},
      {"\"-001\"", [&](InMemoryDefaults& d) { d.setText(key, "-001"); }, true},
      {"\"no\"", [&](InMemoryDefaults& d) { d.setText(key, "no"); }, false},
      {"\"\"", [&](InMemoryDefaults& d) { d.setText(key, ""); }, false},
  };
  for (const auto& row : rows) {
    InMemoryDefaults defaults;
    testing::FakeProbes probes;
    RecordingNotices notices;
    // No access now and a stored true is the one combination that would post, so the outcome
    // depends on the setting alone.
    probes.access = false;
    defaults.setFlag(defaults_keys::fullDiskAccessLastKnown, true);
    row.store(defaults);
    EXPECT_EQ(checkFullDiskAccessAtLaunch(probes, defaults, notices),
              row.posts ? LaunchCheckAction::postedNotice : LaunchCheckAction::noticeSwitchedOff)
        << row.what;
    EXPECT_EQ(defaults.flag(defaults_keys::fullDiskAccessLastKnown), false) << row.what;
  }
}

TEST(AccessLossNotice, ALossIsAnnouncedOnceAndAccessRegainedAsksAgain) {
  InMemoryDefaults defaults;
  testing::FakeProbes probes;
  RecordingNotices notices;
  // Traced: true asks and stores true; false posts the notice and stores false; the second false
  // finds false stored and stays silent; true asks again.
  for (const bool granted : {true, false, false, true}) {
    probes.access = granted;
    checkFullDiskAccessAtLaunch(probes, defaults, notices);
  }
  EXPECT_EQ(notices.journal, (std::vector<std::string>{"authorization", "notice", "authorization"}));
}

}  // namespace
}  // namespace corvane::menubar
