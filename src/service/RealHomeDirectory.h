// The user's real home folder: the user database entry, else "/Users/" and
// the login name; never $HOME.
#pragma once

#include <string>

#include "platform/user/HomeFolders.h"

namespace corvane::service {

std::string realHomeDirectory(const platform::HomeFolders& homes = platform::systemHomeFolders());

}  // namespace corvane::service
