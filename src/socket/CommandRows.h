// The rows of the dispatcher, grouped by the subsystem that does the work.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "socket/RequestParameters.h"
#include "socket/SocketResponse.h"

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
// Leftovers.
SocketResponse temporaryLeftoverPage(std::string_view command, const Request& request);
SocketResponse scanLeftovers(std::string_view command, const Request& request);
// Processes.
SocketResponse listProcesses(std::string_view command, const Request& request);
SocketResponse terminateProcess(std::string_view command, const Request& request);
SocketResponse terminateApp(std::string_view command, const Request& request);

// One record per path that has an identity, in request order.
std::vector<FileIdentityIPC> fileIdentityIPCList(const std::vector<std::string>& paths);

}  // namespace corvane::socket::rows
