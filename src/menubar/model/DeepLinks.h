// Links into the main application and the product's site: the launch
// destination recorded in the group suite, the background launch, and the
// fixed order in which a deep link is opened.
#pragma once

#include <string_view>

#include "menubar/model/Date.h"
#include "menubar/model/HelperDefaults.h"
#include "menubar/model/SystemServices.h"

namespace corvane::menubar {

inline constexpr std::string_view kProductSiteRoot = "https://corvane.app";
inline constexpr std::string_view kSmartScanLink = "corvane://smart-scan";
inline constexpr std::string_view kUpdatesLink = "corvane://updates";

enum class LaunchDestination { smartScan, updates };

// Writes "smartScan" or "updates", then the time as seconds since 1970.
void storeLaunchDestination(LaunchDestination destination, HelperDefaults& groupSuite, Date now);

// Starts the main application in the background unless it is running.
void launchCorvaneIfNeeded(MainApplication& mainApp);
void openMainApp(MainApplication& mainApp);
void openWebsite(UrlOpener& opener);

// Opens links as the desktop does, except that a link into the main
// application goes to its running (or starting) instance when there is one:
// the desktop's handler would start another.
class MainApplicationLinkOpener final : public UrlOpener {
 public:
  MainApplicationLinkOpener(UrlOpener& desktop, MainApplication& mainApp) : desktop_(desktop), mainApp_(mainApp) {}
  bool open(const std::string& url) override;

 private:
  UrlOpener& desktop_;
  MainApplication& mainApp_;
};

// Records the destination, launches the main application if needed, opens
// the link, and opens the main application when the link was not taken.
void openDeepLink(LaunchDestination destination, HelperDefaults& groupSuite, Date now,
                  MainApplication& mainApp, UrlOpener& opener);

}  // namespace corvane::menubar
