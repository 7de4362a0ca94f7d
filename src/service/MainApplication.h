// Whether the main application is installed: an application bundle with its
// bundle identifier in one of the application folders.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/user/GroupContainer.h"
#include "platform/user/HomeFolders.h"

namespace corvane::service {

inline constexpr std::string_view kMainApplicationBundleIdentifier = platform::kMainApplicationIdentifier;

// Looks in "/Applications", "/Applications/Utilities", "/System/Applications",
// "/System/Applications/Utilities" (each behind systemRoot) and the real home
// folder's "Applications", and one folder level below each, for a ".app"
// bundle (not a symbolic link) with the main application's identifier; the
// first one found is the main application.
std::optional<std::string> findCorvaneApp(const platform::HomeFolders& homes = platform::systemHomeFolders(),
                                          std::string_view systemRoot = "");
bool isCorvaneAppInstalled(const platform::HomeFolders& homes = platform::systemHomeFolders(),
                           std::string_view systemRoot = "");

}  // namespace corvane::service
