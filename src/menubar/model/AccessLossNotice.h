// The launch check of Full Disk Access: once per start it compares the
// access the helper has now with the access it remembered at the previous
// start, and tells the user when access known to be granted is gone.
#pragma once

#include <string_view>

#include "menubar/model/HelperDefaults.h"
#include "menubar/model/SystemServices.h"

namespace corvane::menubar {

// The one kind of notice the helper posts, and the permission to post it.
class HelperNotificationService {
 public:
  virtual ~HelperNotificationService() = default;
  virtual void requestAuthorization() = 0;
  virtual void postFullDiskAccessLost() = 0;
};

// A notice service that shows nothing (no desktop to show it on).
class AbsentNotificationService final : public HelperNotificationService {
 public:
  void requestAuthorization() override {}
  void postFullDiskAccessLost() override {}
};

// How a stored value reads as a flag: a flag as itself, a number as not
// zero, a text as true when, after blanks and an optional sign and zeros,
// it starts with Y, y, T, t or a digit 1 to 9.
bool readsAsTrue(const HelperDefaults& defaults, std::string_view key);

// "helper.notifications.fdaLostEnabled": absent means on.
bool isFullDiskAccessLostNotificationEnabled(const HelperDefaults& defaults);

enum class LaunchCheckAction { none, requestedAuthorization, postedNotice, noticeSwitchedOff };

// Probes access, stores it under "helper.fda.lastKnown" (always, before
// deciding), then: access lost (a stored true, now false) posts the notice
// unless it is switched off; access granted asks for permission to notify.
// A stored value that is not a flag counts as none.
LaunchCheckAction checkFullDiskAccessAtLaunch(StatusProbes& probes, HelperDefaults& defaults,
                                              HelperNotificationService& notices);

}  // namespace corvane::menubar
