// Where a path really leads: the working folder and the resolution of the
// symbolic links along a path. The results are for comparing; file-system
// calls use the bytes they were given.
#pragma once

#include <string>
#include <string_view>

namespace corvane::platform {

// The process's working folder; "/" when it cannot be read.
std::string currentFolder();

// The path with every symbolic link that exists along it resolved, the way a
// file URL resolves its links: the part that does not exist is kept as text.
// A relative path is taken from the working folder. The result is absolute,
// free of "." and ".." and of trailing "/".
std::string resolveSymlinksInPath(std::string_view path);

}  // namespace corvane::platform
