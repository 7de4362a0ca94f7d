// Whether the helper holds Full Disk Access, judged by trying to read files
// and folders that only such access opens, and opening what the user grants
// it in, where something on this desktop can.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/DetachedLauncher.h"
#include "platform/user/HomeFolders.h"
#include "platform/runtime/Confinement.h"
#include "service/RealHomeDirectory.h"

namespace corvane::service {

// The access probe. Never fails; blocks for the file-system calls it makes.
// On a system without the privacy database and the protected folders (as
// on Linux), access means that confinement does not hide the user's data:
// the real home folder, its ".local/share" and ".cache", and its
// "Documents" when there is one, all list.
// systemRoot is put in front of the one absolute (not home-relative) path it
// probes, so tests can stand up a whole system under a temporary folder.
bool hasFullDiskAccess(const platform::HomeFolders& homes = platform::systemHomeFolders(),
                       std::string_view systemRoot = "");

// What governs the confinement that can keep the helper out of the user's
// files, on this desktop: a program the user can switch the helper's access
// in. Started by absolute path with its arguments, never through a shell.
struct AccessSettingsTarget {
  std::string entryId;  // the desktop entry it was found through
  std::string program;
  std::vector<std::string> arguments;

  friend bool operator==(const AccessSettingsTarget&, const AccessSettingsTarget&) = default;
};

// GNOME Settings' "Applications" panel: it switches the permissions of
// Flatpak applications (home folder included).
inline constexpr std::string_view kApplicationsPanelEntry = "gnome-applications-panel.desktop";
// A Flatpak permissions manager, for desktops without that panel.
inline constexpr std::string_view kFlatpakPermissionsEntry = "com.github.tchx84.Flatseal.desktop";
// Where a sandbox sees the host's application entries (with the host's
// operating system shared into it).
inline constexpr std::string_view kHostApplicationFolders[] = {"/run/host/usr/share/applications",
                                                               "/run/host/usr/local/share/applications"};

// The target for this confinement, or none where nothing can switch it:
//   - no confinement, or an AppArmor profile (only an administrator's edit
//     of the profile changes it): none;
//   - a snap: none. Its "home" interface, whatever switches it, leaves the
//     home's hidden folders (.cache, .local/share) closed to a strictly
//     confined snap, and those are what the helper cleans: only an
//     unconfined install reaches them;
//   - a Flatpak: the host's applications panel, else the host's Flatpak
//     permissions manager, started on the host through
//     "<root>/usr/bin/flatpak-spawn --host" - only when the sandbox may run
//     host commands and shows the host's entries (under <root>/run/host);
//     the sandbox's own entries are its runtime's, not the desktop's.
// An entry counts when it is an application that is not hidden (the panel
// is not shown in menus, so a NoDisplay entry counts) and its Exec names a
// program; Exec field codes are dropped, as there is nothing to open.
// `root` is put in front of the sandbox paths, for tests.
std::optional<AccessSettingsTarget> accessSettingsTarget(const platform::Confinement& confinement,
                                                         std::string_view root = "");

// Starts the target without waiting for it; without one, does nothing.
// Every failure is dropped: the user sees no error.
void openFullDiskAccessSettings(const std::optional<AccessSettingsTarget>& target,
                                platform::DetachedLauncher& launcher = platform::systemDetachedLauncher());

}  // namespace corvane::service
