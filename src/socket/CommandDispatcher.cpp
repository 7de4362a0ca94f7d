#include "socket/CommandDispatcher.h"

#include "socket/CommandRows.h"

namespace corvane::socket {

const std::array<CommandEntry, kCommandCount>& commandTable() {
  static constexpr std::array<CommandEntry, kCommandCount> table = {{
      {"getStatus", rows::getStatus},
      {"ping", rows::ping},
      {"scanLeftovers", rows::scanLeftovers},
      {"temporaryLeftoverPage", rows::temporaryLeftoverPage},
      {"scanDuplicateCandidates", nullptr},
      {"hashDuplicateCandidates", nullptr},
      {"trashVerifiedDuplicates", nullptr},
      {"deleteDeveloperCaches", nullptr},
      {"deletePaths", rows::deletePaths},
      {"deleteUninstallPlan", nullptr},
      {"cleanupInstalledAppLeftovers", nullptr},
      {"measureDevToolCaches", nullptr},
      {"scanPaths", nullptr},
      {"listDirectory", nullptr},
      {"listSubdirectories", nullptr},
      {"generateThumbnail", rows::generateThumbnail},
      {"getImageMetadata", rows::getImageMetadata},
      {"findLargeFiles", nullptr},
      {"hashFiles", rows::hashFiles},
      {"fileIdentities", rows::fileIdentities},
      {"findGitRoots", nullptr},
      {"listProcesses", rows::listProcesses},
      {"terminateProcess", rows::terminateProcess},
      {"trashViaFinder", nullptr},
      {"terminateApp", rows::terminateApp},
      {"scanDarwinUserCaches", nullptr},
      {"scanIOSBackups", nullptr},
      {"readLaunchAgents", nullptr},
      {"disableLaunchAgent", nullptr},
      {"readLoginWindowItems", nullptr},
      {"disableLoginWindowItem", nullptr},
      {"scanSimulatorRuntimes", nullptr},
      {"verifySimulatorRuntimes", nullptr},
      {"deleteSimulatorRuntime", nullptr},
      {"scanDocumentVersions", nullptr},
      {"deleteDocumentVersion", nullptr},
  }};
  return table;
}

SocketResponse handleCommand(std::string_view command, const Request& request) {
  for (const auto& entry : commandTable()) {
    if (entry.name != command) continue;
    if (entry.row == nullptr) break;
    return entry.row(command, request);
  }
  return SocketResponse::fail("Unknown command: " + std::string(command));
}

}  // namespace corvane::socket
