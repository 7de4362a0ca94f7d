/*
 * Decides at launch whether to post a notice of lost access or to ask for authorization, from one
 * fresh probe and one remembered flag. The flag is replaced on each check, so a loss is acted on
 * once. The user's switch for the notice is read leniently, through several stored types.
 */
#include "menubar/model/AccessLossNotice.h"

#include <cctype>

namespace corvane::menubar {

namespace {

// "  -007" stops at the 7 and is true; "000" runs to the end and is false, as is "+no", which
// stops at n.
bool textReadsAsTrue(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  while (at < text.size() && text[at] == '0') ++at;
  if (at == text.size()) return false;
  const char c = text[at];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace

bool readsAsTrue(const HelperDefaults& defaults, std::string_view key) {
  if (const auto flag = defaults.flag(key)) return *flag;
  if (const auto number = defaults.number(key)) return *number != 0;
  if (const auto text = defaults.text(key)) return textReadsAsTrue(*text);
  return false;
}

bool isFullDiskAccessLostNotificationEnabled(const HelperDefaults& defaults) {
  // Absence is tested first because readsAsTrue gives false for a missing key.
  if (!defaults.contains(defaults_keys::fullDiskAccessLostNoticeEnabled)) return true;
  return readsAsTrue(defaults, defaults_keys::fullDiskAccessLostNoticeEnabled);
}

LaunchCheckAction checkFullDiskAccessAtLaunch(StatusProbes& probes, HelperDefaults& defaults,
                                              HelperNotificationService& notices) {
  const bool granted = probes.hasFullDiskAccess();
  // Must be read before setFlag overwrites it, or no change could be seen.
  const auto previous = defaults.flag(defaults_keys::fullDiskAccessLastKnown);
  defaults.setFlag(defaults_keys::fullDiskAccessLastKnown, granted);
  if (previous == true && !granted) {
    if (!isFullDiskAccessLostNotificationEnabled(defaults)) return LaunchCheckAction::noticeSwitchedOff;
    notices.postFullDiskAccessLost();
    return LaunchCheckAction::postedNotice;
  }
  if (granted) {
    notices.requestAuthorization();
    return LaunchCheckAction::requestedAuthorization;
  }
  return LaunchCheckAction::none;
}

}  // namespace corvane::menubar
