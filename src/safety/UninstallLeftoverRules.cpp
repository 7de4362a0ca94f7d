/*
 * Builds the Library paths an application may have left behind and decides which extra ones its
 * signature entitles it to. Candidate paths are put together purely as text from identifiers that
 * pass the validity test, and nothing here looks at the disk. The extra leftovers come from one
 * fixed table, which extraLeftoverPaths reads only after the team check and isKnownExtraLeftover
 * searches without one.
 */
#include "safety/UninstallLeftoverRules.h"

#include "platform/data/PathText.h"
#include "platform/user/StandardizedPath.h"

namespace corvane::safety::UninstallLeftoverRules {

namespace {

bool isValid(std::string_view text) { return UninstallSigningIdentity::isValidIdentifier(text); }

std::string joined(std::string_view folder, std::string_view rest) {
  std::string path(folder);
  path += rest;
  return path;
}

}  // namespace

const std::map<std::string, std::set<std::string>, std::less<>>& extraLeftoversByBundleID() {
  // Allocated once and deliberately not freed, so references to the table stay valid even while
  // other static objects are destroyed at exit.
  static const auto* const table = new std::map<std::string, std::set<std::string>, std::less<>>{
      {"com.openai.codex",
       {"Preferences/com.openai.codex.installer.plist", "Application Support/com.openai.codex.installer"}},
      {"com.openai.chat", {"Preferences/com.openai.chat.StatsigService.plist"}},
      {std::string(kVSCodeBundleID), {std::string(vsCodeLibraryPaths[0]), std::string(vsCodeLibraryPaths[1])}},
  };
  return *table;
}

std::string_view requiredTeam(std::string_view bundleIdentifier) {
  // An identifier without a row also gets a team here; the table lookup in extraLeftoverPaths is
  // what leaves it with nothing.
  return bundleIdentifier == kVSCodeBundleID ? kVSCodeTeamID : kExtraLeftoverTeamID;
}

std::vector<std::string> groupContainerPaths(const std::set<std::string>& appGroups, std::string_view libraryFolder) {
  std::vector<std::string> paths;
  for (const auto& group : appGroups)
    if (isValid(group)) paths.push_back(joined(libraryFolder, "/Group Containers/" + group));
  return paths;
}

// One valid group and two valid identifiers with an extra folder give 1 + 2 * 6 = 13 paths;
// without the folder, 11.
std::vector<std::string> candidatePaths(std::string_view libraryFolder,
                                        const std::optional<std::string>& extraFolder,
                                        const std::set<std::string>& componentIDs,
                                        const std::set<std::string>& appGroups) {
  std::vector<std::string> paths = groupContainerPaths(appGroups, libraryFolder);
  for (const auto& identifier : componentIDs) {
    // The identifier becomes part of a path, so an invalid one is skipped whole and the others
    // still count.
    if (!isValid(identifier)) continue;
    paths.push_back(joined(libraryFolder, "/Containers/" + identifier));
    paths.push_back(joined(libraryFolder, "/Application Scripts/" + identifier));
    paths.push_back(joined(libraryFolder, "/Caches/" + identifier));
    paths.push_back(joined(libraryFolder, "/Preferences/" + identifier + ".plist"));
    paths.push_back(joined(libraryFolder, "/Logs/" + identifier));
    if (extraFolder) paths.push_back(*extraFolder + "/" + identifier);
  }
  return paths;
}

std::set<std::string> extraLeftoverPaths(std::string_view bundleIdentifier,
                                         const std::optional<UninstallSigningIdentity>& identity) {
  // The team is checked before the table is read: a missing identity or another team yields an
  // empty set, even for an identifier that has a row.
  if (!identity || identity->teamID != requiredTeam(bundleIdentifier)) return {};
  const auto& table = extraLeftoversByBundleID();
  const auto row = table.find(bundleIdentifier);
  return row == table.end() ? std::set<std::string>{} : row->second;
}

bool isKnownExtraLeftover(std::string_view libraryRelativePath) {
  for (const auto& [bundleIdentifier, paths] : extraLeftoversByBundleID())
    if (paths.find(std::string(libraryRelativePath)) != paths.end()) return true;
  return false;
}

bool isVSCodeDataRoot(std::string_view path, std::string_view home) {
  const std::string standardized = platform::standardizeFilePath(path);
  const std::string standardizedHome = platform::standardizeFilePath(home);
  // Equality, not a prefix test: "/Users/a/.vscode/extensions" matches for home "/Users/a", but a
  // folder inside it does not.
  if (standardized == standardizedHome + "/.vscode/extensions") return true;
  for (const auto relative : vsCodeLibraryPaths)
    if (standardized == standardizedHome + "/Library/" + std::string(relative)) return true;
  return false;
}

bool isSignedVSCode(std::string_view bundleIdentifier, const std::optional<UninstallSigningIdentity>& identity) {
  // The identifier alone is not enough, since another application could carry the same one; the
  // team must match as well.
  return bundleIdentifier == kVSCodeBundleID && identity && identity->teamID == kVSCodeTeamID;
}

}  // namespace corvane::safety::UninstallLeftoverRules
