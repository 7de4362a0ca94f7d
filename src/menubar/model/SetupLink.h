// The helper's own link, "corvanehelper://setup" (or any host with the path
// "/setup"), which asks for the setup window.
#pragma once

#include <string_view>

namespace corvane::menubar {

inline constexpr std::string_view kSetupLinkScheme = "corvanehelper";

// Scheme "corvanehelper" with host "setup" or path "/setup", compared in
// lower case.
bool isSetupDeepLink(std::string_view url);

}  // namespace corvane::menubar
