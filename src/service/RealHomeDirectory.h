// The user's real home folder, from the user database entry; never $HOME.
#pragma once

#include <optional>
#include <string>

#include "platform/fs/FileError.h"
#include "platform/user/HomeFolders.h"

namespace corvane::service {

// For reading commands: the user database entry's home, else "/Users/" and
// the login name (or the numeric id). The stand-in names no folder here, so
// nothing that deletes judges against it.
std::string realHomeDirectory(const platform::HomeFolders& homes);

// For commands that delete: the user database entry's home, or none when the
// database gave none. Then every path is refused and the process log says
// which look-up failed and its result code (once: call it once per request,
// on the request's snapshot of the home folders).
std::optional<std::string> establishedHome(const platform::HomeFolders& homes);

// What a path gets when the home folder cannot be established: the error a
// permission failure on it gives.
platform::FileError homeUnknownError(const std::string& path);

}  // namespace corvane::service
