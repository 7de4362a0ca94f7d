// What the tray application asks of the rest of the system: the status
// probes of the file-and-system service, the main application (installed,
// running, launch, open) and opening links. Each is an interface so that
// the models are tested with fakes; the application connects the real ones.
#pragma once

#include <string>

#include "menubar/model/AccessGuidance.h"
#include "platform/desktop/UrlOpener.h"

namespace corvane::menubar {

struct AccessAndInstallation {
  bool hasFullDiskAccess = false;
  bool isCorvaneAppInstalled = false;
};

class StatusProbes {
 public:
  virtual ~StatusProbes() = default;
  virtual bool hasFullDiskAccess() = 0;
  virtual bool isCorvaneAppInstalled() = 0;
  virtual void openFullDiskAccessSettings() = 0;
  // Whether "Open Settings" has something to open here, and what to say
  // when it has not. Asked while access is missing.
  virtual AccessGuidance accessGuidance() { return {}; }
  // Both checks of one status refresh, in this order. An implementation may
  // share between the two what both ask the system for.
  virtual AccessAndInstallation checkAccessAndInstallation() {
    const bool access = hasFullDiskAccess();
    return {access, isCorvaneAppInstalled()};
  }
};

class MainApplication {
 public:
  virtual ~MainApplication() = default;
  virtual bool isRunning() = 0;
  // Starts it without bringing it to the front; false when it could not be
  // found or started.
  virtual bool launchInBackground() = 0;
  // Opens (starts and activates) it; false when it could not be found.
  virtual bool open() = 0;
  // Hands a link of its own scheme to the instance that runs or is
  // starting, so that opening the link never starts a second one; false
  // when none runs (the desktop's handler may then start it).
  virtual bool deliverLink(const std::string& link) {
    (void)link;
    return false;
  }
};

using platform::UrlOpener;

// Stand-ins for a process that has none of these services: no access, no
// main application, nothing opened. They fail closed.
class AbsentStatusProbes final : public StatusProbes {
 public:
  bool hasFullDiskAccess() override { return false; }
  bool isCorvaneAppInstalled() override { return false; }
  void openFullDiskAccessSettings() override {}
  AccessGuidance accessGuidance() override { return {AccessGuidance::Kind::homePermissions, {}}; }
};

}  // namespace corvane::menubar
