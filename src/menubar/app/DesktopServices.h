// The desktop's side of the main application and of links: the application
// is the desktop entry "com.corvane.zav.desktop", launched and links opened
// through GIO app info (never a shell).
#pragma once

#include <string>

#include "menubar/model/SystemServices.h"

namespace corvane::menubar {

class DesktopMainApplication final : public MainApplication {
 public:
  explicit DesktopMainApplication(std::string desktopId = std::string(kMainApplicationIdentifier) +
                                                          ".desktop")
      : desktopId_(std::move(desktopId)) {}

  // Installed when the desktop knows the entry.
  bool isInstalled() const;
  // Running when a process of our user runs the entry's executable.
  bool isRunning() override;
  bool launchInBackground() override;
  bool open() override;

 private:
  std::string desktopId_;
};

class GioUrlOpener final : public UrlOpener {
 public:
  bool openUrl(const std::string& url) override;
};

// Status probes until the file-and-system service provides them: no Full
// Disk Access (fails closed), installed as the desktop says, and no
// settings pane to open.
class DesktopStatusProbes final : public StatusProbes {
 public:
  explicit DesktopStatusProbes(DesktopMainApplication& app) : app_(app) {}
  bool hasFullDiskAccess() override { return false; }
  bool isCorvaneAppInstalled() override { return app_.isInstalled(); }
  void openFullDiskAccessSettings() override {}

 private:
  DesktopMainApplication& app_;
};

}  // namespace corvane::menubar
