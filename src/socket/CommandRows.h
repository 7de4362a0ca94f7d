// The rows of the dispatcher, grouped by the subsystem that does the work.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "socket/RequestParameters.h"
#include "records/SocketResponse.h"

namespace corvane::service {
struct SimulatorRuntimeImage;
}  // namespace corvane::service

namespace corvane::socket {

// The response envelope is a record (records/SocketResponse.h).
using records::encodeResponse;
using records::EncodedResponse;
using records::SocketResponse;

}  // namespace corvane::socket

namespace corvane::socket::rows {

SocketResponse ping(std::string_view command, const Request& request);

// Status and file information.
SocketResponse getStatus(std::string_view command, const Request& request);
SocketResponse fileIdentities(std::string_view command, const Request& request);
SocketResponse hashFiles(std::string_view command, const Request& request);
SocketResponse generateThumbnail(std::string_view command, const Request& request);
SocketResponse getImageMetadata(std::string_view command, const Request& request);
// Deletion.
SocketResponse deletePaths(std::string_view command, const Request& request);
// Developer-tool caches.
SocketResponse measureDevToolCaches(std::string_view command, const Request& request);
SocketResponse deleteDeveloperCaches(std::string_view command, const Request& request);
// Path scans and listings.
SocketResponse scanPaths(std::string_view command, const Request& request);
SocketResponse listDirectory(std::string_view command, const Request& request);
SocketResponse listSubdirectories(std::string_view command, const Request& request);
SocketResponse findLargeFiles(std::string_view command, const Request& request);
SocketResponse scanDarwinUserCaches(std::string_view command, const Request& request);
// Project roots.
SocketResponse findGitRoots(std::string_view command, const Request& request);
SocketResponse deleteUninstallPlan(std::string_view command, const Request& request);  // and cleanupInstalledAppLeftovers
SocketResponse trashViaFinder(std::string_view command, const Request& request);
// Duplicate files.
SocketResponse scanDuplicateCandidates(std::string_view command, const Request& request);
SocketResponse hashDuplicateCandidates(std::string_view command, const Request& request);
SocketResponse trashVerifiedDuplicates(std::string_view command, const Request& request);
// Leftovers.
SocketResponse temporaryLeftoverPage(std::string_view command, const Request& request);
SocketResponse scanLeftovers(std::string_view command, const Request& request);
// Simulator runtimes.
SocketResponse scanSimulatorRuntimes(std::string_view command, const Request& request);
SocketResponse verifySimulatorRuntimes(std::string_view command, const Request& request);
SocketResponse deleteSimulatorRuntime(std::string_view command, const Request& request);
// iOS backups and document versions.
SocketResponse scanIOSBackups(std::string_view command, const Request& request);
SocketResponse scanDocumentVersions(std::string_view command, const Request& request);
SocketResponse deleteDocumentVersion(std::string_view command, const Request& request);
// Launch agents and login-window items.
SocketResponse readLaunchAgents(std::string_view command, const Request& request);
SocketResponse disableLaunchAgent(std::string_view command, const Request& request);
SocketResponse readLoginWindowItems(std::string_view command, const Request& request);
SocketResponse disableLoginWindowItem(std::string_view command, const Request& request);
// Processes.
SocketResponse listProcesses(std::string_view command, const Request& request);
SocketResponse terminateProcess(std::string_view command, const Request& request);
SocketResponse terminateApp(std::string_view command, const Request& request);

// One record per path that has an identity, in request order.
std::vector<records::FileIdentityIPC> fileIdentityIPCList(const std::vector<std::string>& paths);
// One record per image, in order, as listed: no measured size, no last use.
std::vector<records::SimulatorRuntimeImageIPC> runtimeIPCList(const std::vector<service::SimulatorRuntimeImage>& images);

// One measurement per path, in request order, duplicates included.
std::vector<records::DevToolCacheMeasurement> measureDevToolCachePaths(const std::vector<std::string>& paths);
// Items of size 0 that are folders, in the same order.
std::vector<records::ScanPathsItem> darwinCacheItems(const std::vector<std::string>& paths);
// The "plans" member of a cleanup request: a list of at most 128 plans with
// at most 50,000 remove entries in all, every member present and well typed;
// none for anything else.
std::optional<std::vector<records::DuplicateFileSafety::Plan>> decodeDuplicatePlans(const nlohmann::json* value);
// One record per resolved path, in the map's order.
std::vector<records::GitRootIPC> gitRootIPCList(const std::map<std::string, std::optional<std::string>>& roots);

}  // namespace corvane::socket::rows
