// The user's running applications as a desktop sees them: processes of our
// user that were started from a desktop entry (named by the launcher's
// GIO_LAUNCHED_DESKTOP_FILE, by a Flatpak instance, or by running the
// program an entry's Exec names) or that run from an application bundle.
// A multi-process application is one application: only the top process of
// its tree (the one whose parent is not of the same application) is listed.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/apps/RunningApplications.h"

namespace corvane::platform {

struct WorkspaceApplication {
  pid_t pid = 0;
  // The entry's Name in the asked language, or the bundle's display name.
  std::optional<std::string> localizedName;
  // Where the application is installed: the bundle, or the folder of the
  // executable; the executable itself when that folder is shared by many
  // programs ("/usr/bin"), so nothing else counts as inside it.
  std::optional<std::string> bundlePath;
  // The entry's id without ".desktop", or the bundle's identifier.
  std::optional<std::string> bundleIdentifier;
  // Regular for a visible entry; accessory for a hidden one; a bundle says
  // its own.
  ActivationPolicy activationPolicy = ActivationPolicy::regular;
  std::optional<std::string> iconName;  // a theme icon name or an absolute file
  // Pins the process, opened when the list was made; null when the kernel
  // gave none.
  std::shared_ptr<const int> pidfd;
};

class WorkspaceApplications {
 public:
  virtual ~WorkspaceApplications() = default;
  // Every running application of our user, in process-id order. Safe to
  // call from any thread.
  virtual std::vector<WorkspaceApplication> runningApplications() = 0;
  // The polite request to quit (SIGTERM) through the application's pidfd,
  // so a process that later got the same id is never asked. False when it
  // could not be sent (the process is gone, or was never pinned).
  virtual bool terminate(const WorkspaceApplication& app) = 0;
};

// The top processes of application trees: given each process and the key
// of the application it belongs to (none: not an application), the ones
// whose parent is not of the same application.
std::vector<pid_t> topProcesses(const std::vector<std::pair<pid_t, pid_t>>& processAndParent,
                                const std::function<std::optional<std::string>(pid_t)>& applicationKey);

// The install folder of an executable: its folder, or the executable itself
// when the folder is shared by unrelated programs (bin, sbin, games,
// libexec, lib and the like).
std::string installLocation(const std::string& executable);

// Reads /proc and the desktop's entries.
class DesktopWorkspaceApplications final : public WorkspaceApplications {
 public:
  // language: the localised names to read; applicationFolders: where the
  // desktop entries are (see applicationFolders()).
  DesktopWorkspaceApplications(std::string language, std::vector<std::string> applicationFolders);
  std::vector<WorkspaceApplication> runningApplications() override;
  bool terminate(const WorkspaceApplication& app) override;

 private:
  std::string language_;
  std::vector<std::string> folders_;
};

}  // namespace corvane::platform
