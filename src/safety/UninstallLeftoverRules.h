// Leftover candidates of an application, derived from its signing identity:
// the per-identifier Library folders of its components, the group
// containers of its groups, and the extra leftovers of a few known outside
// applications, granted only to the right signing team.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "safety/UninstallSigningIdentity.h"

namespace corvane::safety::UninstallLeftoverRules {

inline constexpr std::string_view kVSCodeBundleID = "com.microsoft.VSCode";
inline constexpr std::string_view kVSCodeTeamID = "UBF8T346G9";
// The team every other row of the extra-leftover table requires.
inline constexpr std::string_view kExtraLeftoverTeamID = "2DC432GLL2";

// The code editor's data folders, relative to the Library folder.
inline constexpr std::array<std::string_view, 2> vsCodeLibraryPaths = {"Application Support/Code",
                                                                       "Caches/com.microsoft.VSCode.ShipIt"};

// Library-relative extra leftovers per bundle identifier; built once.
const std::map<std::string, std::set<std::string>, std::less<>>& extraLeftoversByBundleID();

// The team an application must be signed by to be granted its extra leftovers.
std::string_view requiredTeam(std::string_view bundleIdentifier);

// The group containers of the valid groups, then five paths per valid
// component identifier (six with an extra folder). Order within groups and
// within identifiers follows the sets; callers sort.
std::vector<std::string> candidatePaths(std::string_view libraryFolder,
                                        const std::optional<std::string>& extraFolder,
                                        const std::set<std::string>& componentIDs,
                                        const std::set<std::string>& appGroups);

// libraryFolder + "/Group Containers/" + group, for every valid group.
std::vector<std::string> groupContainerPaths(const std::set<std::string>& appGroups, std::string_view libraryFolder);

// The table's paths for the identifier, when the identity is signed by the
// required team; empty otherwise.
std::set<std::string> extraLeftoverPaths(std::string_view bundleIdentifier,
                                         const std::optional<UninstallSigningIdentity>& identity);

// True when some row of the table holds exactly this Library-relative path.
bool isKnownExtraLeftover(std::string_view libraryRelativePath);

// Exactly home/.vscode/extensions or one of the editor's Library data
// folders, both sides standardised; nothing below them.
bool isVSCodeDataRoot(std::string_view path, std::string_view home);

// The editor's identifier with an identity of the editor's team.
bool isSignedVSCode(std::string_view bundleIdentifier, const std::optional<UninstallSigningIdentity>& identity);

}  // namespace corvane::safety::UninstallLeftoverRules
