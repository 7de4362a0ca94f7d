#include "menubar/model/DeepLinks.h"

#include <algorithm>
#include <string>

namespace corvane::menubar {

void storeLaunchDestination(LaunchDestination destination, HelperDefaults& groupSuite, Date now) {
  groupSuite.setText(defaults_keys::launchDestination,
                     destination == LaunchDestination::updates ? "updates" : "smartScan");
  groupSuite.setNumber(defaults_keys::launchDestinationDate, secondsSince1970(now));
}

void launchCorvaneIfNeeded(MainApplication& mainApp) {
  if (mainApp.isRunning()) return;
  (void)mainApp.launchInBackground();  // a failed launch leaves no trace
}

void openMainApp(MainApplication& mainApp) { (void)mainApp.open(); }

void openWebsite(UrlOpener& opener) { (void)opener.open(std::string(kProductSiteRoot)); }

bool MainApplicationLinkOpener::open(const std::string& url) {
  // The scheme is compared without regard to case, as URL schemes are.
  constexpr std::string_view scheme = "corvane:";
  const bool intoMainApp =
      url.size() > scheme.size() && std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
        return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
      });
  if (intoMainApp && mainApp_.deliverLink(url)) return true;
  return desktop_.open(url);
}

void openDeepLink(LaunchDestination destination, HelperDefaults& groupSuite, Date now,
                  MainApplication& mainApp, UrlOpener& opener) {
  storeLaunchDestination(destination, groupSuite, now);
  const std::string link(destination == LaunchDestination::updates ? kUpdatesLink : kSmartScanLink);
  launchCorvaneIfNeeded(mainApp);
  if (!opener.open(link)) openMainApp(mainApp);
}

}  // namespace corvane::menubar
