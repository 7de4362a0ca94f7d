// The desktop's side of the main application and of links: the application
// is the desktop entry "com.corvane.zav.desktop", launched and links opened
// through GIO app info (never a shell). One instance at a time: a running
// (or still starting) application is activated, never started again.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "menubar/model/SystemServices.h"
#include "platform/fs/UniqueFd.h"
#include "platform/user/GroupContainer.h"

namespace corvane::menubar {

class DesktopMainApplication final : public MainApplication {
 public:
  // `desktopId`: a desktop-entry id, or the absolute path of an entry file.
  explicit DesktopMainApplication(std::string desktopId = std::string(platform::kMainApplicationIdentifier) +
                                                          ".desktop");
  ~DesktopMainApplication() override;
  DesktopMainApplication(const DesktopMainApplication&) = delete;
  DesktopMainApplication& operator=(const DesktopMainApplication&) = delete;

  // Running when a process of our user runs the entry's executable, or the
  // process we started for it is still alive (it may still be starting, or
  // the entry starts it through a wrapper).
  bool isRunning() override;
  // Starts it unless it runs or is starting.
  bool launchInBackground() override;
  // Activates the running (or starting) instance; starts it otherwise.
  bool open() override;

 private:
  bool start();
  // Brings the running instance to the front: through its
  // org.freedesktop.Application interface on the session bus, else by
  // asking the window manager for one of its windows. False when neither
  // reaches it (it may still be starting).
  bool activateRunning();
  bool activateOnBus();
  bool startedProcessAlive();
  // The processes of the application (our own start included).
  std::vector<pid_t> runningProcesses();

  std::string desktopId_;
  platform::UniqueFd startedPidfd_;  // the process of our last start
  pid_t startedPid_ = -1;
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
