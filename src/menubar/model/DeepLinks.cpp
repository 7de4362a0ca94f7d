/*
 * Records where the main application should go, starts it when needed and hands it the link, with
 * fallbacks when a step is refused. openDeepLink runs the whole sequence, while the link opener
 * chooses between the main application and the desktop for a single URL.
 */
#include "menubar/model/DeepLinks.h"

#include <algorithm>
#include <string>

#include "platform/Result.h"

namespace corvane::menubar {

void storeLaunchDestination(LaunchDestination destination, HelperDefaults& groupSuite, Date now) {
  groupSuite.setText(defaults_keys::launchDestination,
                     destination == LaunchDestination::updates ? "updates" : "smartScan");
  groupSuite.setNumber(defaults_keys::launchDestinationDate, secondsSince1970(now));
}

void launchCorvaneIfNeeded(MainApplication& mainApp) {
  if (mainApp.isRunning()) return;
  platform::ignoreResult(mainApp.launchInBackground(), "a failed launch leaves no trace");
}

void openMainApp(MainApplication& mainApp) {
  platform::ignoreResult(mainApp.open(), "the user sees whether the application came up");
}

void openWebsite(UrlOpener& opener) {
  platform::ignoreResult(opener.open(std::string(kProductSiteRoot)), "the user sees whether the page opened");
}

bool MainApplicationLinkOpener::open(const std::string& url) {
  // The scheme is compared without regard to case, as URL schemes are.
  constexpr std::string_view scheme = "corvane:";
  const bool intoMainApp =
      url.size() > scheme.size() && std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
        return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
      });
  // A link that is not delivered falls through to the desktop's handler.
  if (intoMainApp && mainApp_.deliverLink(url)) return true;
  return desktop_.open(url);
}

void openDeepLink(LaunchDestination destination, HelperDefaults& groupSuite, Date now,
                  MainApplication& mainApp, UrlOpener& opener) {
  // Stored before the launch, so the destination is already in place when a newly started
  // application looks for it.
  storeLaunchDestination(destination, groupSuite, now);
  const std::string link(destination == LaunchDestination::updates ? kUpdatesLink : kSmartScanLink);
  launchCorvaneIfNeeded(mainApp);
  if (!opener.open(link)) openMainApp(mainApp);
}

}  // namespace corvane::menubar
