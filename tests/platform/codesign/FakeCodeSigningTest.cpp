#include "support/FakeCodeSigning.h"

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

// The fake answers each step as scripted, so peer-check tests can stop the
// check at any step.
TEST(FakeCodeSigning, AnswersEachStepAsScriptedAndRecordsTheCalls) {
  FakeCodeSigning::Script script;
  script.guest.valid = false;
  // The member types are wrong on purpose, a number and a null, and must come back exactly as
  // scripted.
  script.guest.information = {{"identifier", 5}, {"teamid", nullptr}};
  FakeCodeSigning signing(script);

  platform::PeerToken token;
  token.pid = 42;
  const auto guest = signing.guestCode(token);
  ASSERT_NE(guest, nullptr);
  EXPECT_FALSE(signing.checkValidity(*guest, platform::kAnchorRequirement));
  EXPECT_EQ(signing.signingInformation(*signing.staticCode(*guest)), script.guest.information);
  const auto self = signing.selfCode();
  EXPECT_TRUE(signing.checkValidity(*self, platform::kAnchorRequirement));
  EXPECT_FALSE(signing.checkValidity(*self, "anchor apple"));

  script.self.present = false;
  script.guest.hasStaticCode = false;
  // The new script also governs the guest object handed out before it, which now has no static
  // code.
  signing.setScript(script);
  EXPECT_EQ(signing.selfCode(), nullptr);
  EXPECT_EQ(signing.staticCode(*guest), nullptr);
  EXPECT_EQ(signing.staticCodeForPath("/Applications/X.app"), nullptr);

  FakeCodeSigning defaults;
  EXPECT_EQ(defaults.signingInformation(*defaults.staticCode(*defaults.selfCode())).value("teamid", ""),
            "TEAMID0001");

  // The log covers both scripts, since setScript neither clears it nor appears in it. staticCode
  // comes before signingInformation because its result is the argument. Calls on the second fake
  // are absent, as it keeps a log of its own.
  EXPECT_EQ(signing.calls(), (std::vector<std::string>{
                                 "guestCode 42", "checkValidity guest anchor apple generic", "staticCode guest",
                                 "signingInformation guest", "selfCode", "checkValidity self anchor apple generic",
                                 "checkValidity self anchor apple", "selfCode", "staticCode guest",
                                 "staticCodeForPath /Applications/X.app"}));
}

}  // namespace
}  // namespace corvane::testing
