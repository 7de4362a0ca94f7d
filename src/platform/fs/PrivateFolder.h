// A folder that only this user may use: created with mode 0700 when missing
// (its missing parents too), opened without following a link in its last
// component, and refused when it is a link, not a folder, or someone else's.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/Result.h"
#include "platform/fs/UniqueFd.h"

namespace corvane::platform {

struct FolderProblem {
  // CannotCreate: it could not be made, or what is there is not a folder.
  enum class Kind { CannotCreate, SymbolicLink, ForeignOwner } kind;
  int error = 0;            // errno, for CannotCreate
  std::string description;  // the error's text, for CannotCreate
  uid_t owner = 0;        // for ForeignOwner
};

// An O_PATH descriptor of the folder (usable with the *at calls and with
// /proc/self/fd/<n>), or why there is none. The folder's mode is left alone.
Result<UniqueFd, FolderProblem> openPrivateFolder(const std::string& path);

}  // namespace corvane::platform
