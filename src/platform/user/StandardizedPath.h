// The platform's path standardisation: "~" from the user's home folders,
// ".." taken where the kernel takes it.
#pragma once

#include <string>
#include <string_view>

#include "platform/user/HomeFolders.h"

namespace corvane::platform {

// Expands a leading "~", drops empty and "." components, resolves ".." in
// absolute paths (kept in relative ones) and removes trailing "/". A ".."
// whose path before it names an existing entry goes where the kernel goes:
// to the real parent, the links of that path resolved ("/a/link/../b" with
// link -> /x/y gives "/x/b"); after a part that does not exist it removes
// the text before it. Nothing else is resolved. The "/private" rule of the
// original platform never applies on Linux.
std::string standardizePath(std::string_view path, const HomeFolders& homes = systemHomeFolders());

}  // namespace corvane::platform
