// The desktop's side of the main application and of links: the application
// is the desktop entry "com.corvane.zav.desktop", launched and links opened
// through GIO app info (never a shell).
#pragma once

#include <string>

#include "menubar/model/SystemServices.h"
#include "platform/user/GroupContainer.h"

namespace corvane::menubar {

class DesktopMainApplication final : public MainApplication {
 public:
  explicit DesktopMainApplication(std::string desktopId = std::string(platform::kMainApplicationIdentifier) +
                                                          ".desktop")
      : desktopId_(std::move(desktopId)) {}

  // Running when a process of our user runs the entry's executable.
  bool isRunning() override;
  bool launchInBackground() override;
  bool open() override;

 private:
  std::string desktopId_;
};

// The status probes of the file-and-system service: the Full Disk Access
// probe, the main application found in the application folders, and the
// settings pane opened through the desktop's handlers.
class ServiceStatusProbes final : public StatusProbes {
 public:
  bool hasFullDiskAccess() override;
  bool isCorvaneAppInstalled() override;
  void openFullDiskAccessSettings() override;
  // The user database is asked once for both.
  AccessAndInstallation checkAccessAndInstallation() override;
};

}  // namespace corvane::menubar
