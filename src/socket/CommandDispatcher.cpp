/*
 * Finds the function for a command name and runs it. handleCommand walks commandTable from the
 * top, calls the row of the first entry whose name matches and returns its response unchanged. The
 * table is constant, so no state passes from one request to the next.
 */
#include "socket/CommandDispatcher.h"

#include "socket/CommandRows.h"

namespace corvane::socket {

const std::array<CommandEntry, kCommandCount>& commandTable() {
  // Built at compile time and static, so the returned reference stays valid for the whole run.
  // kCommandCount has to change together with the entries: one too many does not compile, while
  // one too few leaves a last entry with an empty name and a null row.
  static constexpr std::array<CommandEntry, kCommandCount> table = {{
      {"getStatus", rows::getStatus},
      {"ping", rows::ping},
      {"scanLeftovers", rows::scanLeftovers},
      {"temporaryLeftoverPage", rows::temporaryLeftoverPage},
      {"scanDuplicateCandidates", rows::scanDuplicateCandidates},
      {"hashDuplicateCandidates", rows::hashDuplicateCandidates},
      {"trashVerifiedDuplicates", rows::trashVerifiedDuplicates},
      {"deleteDeveloperCaches", rows::deleteDeveloperCaches},
      {"deletePaths", rows::deletePaths},
      {"deleteUninstallPlan", rows::deleteUninstallPlan},
      {"cleanupInstalledAppLeftovers", rows::deleteUninstallPlan},
      {"measureDevToolCaches", rows::measureDevToolCaches},
      {"scanPaths", rows::scanPaths},
      {"listDirectory", rows::listDirectory},
      {"listSubdirectories", rows::listSubdirectories},
      {"generateThumbnail", rows::generateThumbnail},
      {"getImageMetadata", rows::getImageMetadata},
      {"findLargeFiles", rows::findLargeFiles},
      {"hashFiles", rows::hashFiles},
      {"fileIdentities", rows::fileIdentities},
      {"findGitRoots", rows::findGitRoots},
      {"listProcesses", rows::listProcesses},
      {"terminateProcess", rows::terminateProcess},
      {"trashViaFinder", rows::trashViaFinder},
      {"terminateApp", rows::terminateApp},
      {"scanDarwinUserCaches", rows::scanDarwinUserCaches},
      {"scanIOSBackups", rows::scanIOSBackups},
      {"readLaunchAgents", rows::readLaunchAgents},
      {"disableLaunchAgent", rows::disableLaunchAgent},
      {"readLoginWindowItems", rows::readLoginWindowItems},
      {"disableLoginWindowItem", rows::disableLoginWindowItem},
      {"scanSimulatorRuntimes", rows::scanSimulatorRuntimes},
      {"verifySimulatorRuntimes", rows::verifySimulatorRuntimes},
      {"deleteSimulatorRuntime", rows::deleteSimulatorRuntime},
      {"scanDocumentVersions", rows::scanDocumentVersions},
      {"deleteDocumentVersion", rows::deleteDocumentVersion},
  }};
  return table;
}

SocketResponse handleCommand(std::string_view command, const Request& request) {
  for (const auto& entry : commandTable()) {
    // The match is exact and case-sensitive, so "Ping" does not find "ping". Passing the name on
    // lets the row shared by deleteUninstallPlan and cleanupInstalledAppLeftovers tell which one
    // was asked for.
    if (entry.name == command) return entry.row(command, request);
  }
  return SocketResponse::fail("Unknown command: " + std::string(command));
}

}  // namespace corvane::socket
