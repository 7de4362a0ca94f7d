// Local stream sockets at paths of any length. A socket address holds at
// most 107 path bytes, so a socket is named through a descriptor of its
// folder, "/proc/self/fd/<folder>/<name>", which always fits and never
// resolves to anything outside that folder.
#pragma once

#include <sys/un.h>

#include <string>
#include <string_view>

#include "platform/fs/UniqueFd.h"

namespace corvane::platform {

// The address of "<folder fd>/<name>"; name is one path component.
sockaddr_un addressInFolder(int folderFd, std::string_view name);

// Connects a stream socket to the socket file at path (close-on-exec).
// Invalid with errno set when that fails.
UniqueFd connectLocalSocket(const std::string& path);

}  // namespace corvane::platform
