// Whether the helper holds Full Disk Access, judged by trying to read files
// and folders that only such access opens, and opening the settings pane
// where the user grants it.
#pragma once

#include <string>
#include <string_view>

#include "platform/process/DetachedLauncher.h"
#include "platform/user/HomeFolders.h"
#include "platform/desktop/UrlOpener.h"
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

inline constexpr std::string_view kFullDiskAccessPaneUrl =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";
inline constexpr std::string_view kSecurityPaneUrl = "x-apple.systempreferences:com.apple.preference.security";
inline constexpr std::string_view kOpenToolPath = "/usr/bin/open";

// Asks the opener for the Full Disk Access pane, then for the security pane;
// when neither opens, starts the open tool on the first pane's URL without
// waiting for it. Every failure is dropped.
void openFullDiskAccessSettings(platform::UrlOpener& opener = platform::systemUrlOpener(),
                                platform::DetachedLauncher& launcher = platform::systemDetachedLauncher(),
                                const std::string& openToolPath = std::string(kOpenToolPath));

}  // namespace corvane::service
