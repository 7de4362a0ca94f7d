// The platform's path standardisation: ".." taken where the kernel takes it,
// and a leading "~" expanded only where the caller says whose home it is.
#pragma once

#include <string>
#include <string_view>

#include "platform/user/HomeFolders.h"

namespace corvane::platform {

// Drops empty and "." components, resolves ".." in absolute paths (kept in
// relative ones) and removes trailing "/". A ".." whose path before it names
// an existing entry goes where the kernel goes: to the real parent, the
// links of that path resolved ("/a/link/../b" with link -> /x/y gives
// "/x/b"); after a part that does not exist it removes the text before it.
// Nothing else is resolved. The "/private" rule of the original platform
// never applies on Linux.
//
// A path the system acts on as it is written: a leading "~" is a name like
// any other, as the kernel reads it. For an absolute path both forms below
// give the same text.
std::string standardizeFilePath(std::string_view path);

// The same for a text in which a leading "~" or "~/" names the process's
// home folder (`homes.processHome()`: $HOME first), expanded before the rest.
std::string standardizePath(std::string_view path, const HomeFolders& homes);

}  // namespace corvane::platform
