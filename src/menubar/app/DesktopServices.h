// The desktop's side of the main application and of links: the application
// is the desktop entry "com.corvane.zav.desktop", launched and links opened
// through GIO app info (never a shell). One instance at a time: a running
// (or still starting) application is activated, never started again.
// Whether it runs is decided by what the application is, not by which
// process we started: its name on the session bus, the processes launched
// from its entry (also through a wrapper script, and by other launchers),
// a bundle with its identifier, or the tree of processes our last start
// made.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "menubar/model/SystemServices.h"
#include "platform/apps/WorkspaceApplications.h"
#include "platform/fs/UniqueFd.h"
#include "platform/runtime/Confinement.h"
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

  // Running, or still starting: see above.
  bool isRunning() override;
  // Starts it unless it runs or is starting.
  bool launchInBackground() override;
  // Activates the running (or starting) instance; starts it otherwise.
  bool open() override;
  // To the running instance through org.freedesktop.Application.Open; one
  // that runs without that interface, or is still starting, is activated
  // (the launch destination recorded before tells it where to go).
  bool deliverLink(const std::string& link) override;

 private:
  bool start();
  // Brings the running instance to the front: through its
  // org.freedesktop.Application interface on the session bus, else by
  // asking the window manager for one of its windows. False when neither
  // reaches it (it may still be starting).
  bool activateRunning();
  bool activateOnBus();
  bool openOnBus(const std::string& link);
  // The tree our last start made is alive: the started process, or any of
  // our user's processes in the session it leads (a wrapper that started
  // the application and ended leaves it there).
  bool startedTreeAlive();
  // The processes of the application (our own start included).
  std::vector<pid_t> runningProcesses();

  std::string desktopId_;
  std::string applicationId_;  // "com.corvane.zav": its bus name, entry id and bundle identifier
  platform::DesktopWorkspaceApplications workspace_;
  platform::UniqueFd startedPidfd_;  // the process of our last start, which leads its own session
  pid_t startedPid_ = -1;
};

// The status probes of the file-and-system service: the Full Disk Access
// probe, the main application found in the application folders, and what
// governs the confinement that can withhold access, opened where this
// desktop has it.
class ServiceStatusProbes final : public StatusProbes {
 public:
  // The process's own confinement, on the real system.
  ServiceStatusProbes();
  // The confinement of a system stood up under `root` (for tests).
  explicit ServiceStatusProbes(std::string root);

  bool hasFullDiskAccess() override;
  bool isCorvaneAppInstalled() override;
  // Starts what governs the confinement, when this desktop has it; else
  // nothing. Failures are dropped.
  void openFullDiskAccessSettings() override;
  AccessGuidance accessGuidance() override;
  // The user database is asked once for both.
  AccessAndInstallation checkAccessAndInstallation() override;

 private:
  std::string root_;
  platform::Confinement confinement_;
};

}  // namespace corvane::menubar
