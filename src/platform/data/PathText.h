// Path text: the platform's path standardisation and symbolic-link
// resolution. The results are for comparing; file-system calls use the bytes
// they were given.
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

// The process's working folder; "/" when it cannot be read.
std::string currentFolder();

// The path with every symbolic link that exists along it resolved, the way a
// file URL resolves its links: the part that does not exist is kept as text.
// A relative path is taken from the working folder. The result is absolute,
// free of "." and ".." and of trailing "/".
std::string resolveSymlinksInPath(std::string_view path);

// The last component ("/" for the root), trailing "/" ignored.
std::string lastPathComponent(std::string_view path);

// A file name without its extension: "Foo.app" gives "Foo", "a.tar.gz"
// gives "a.tar"; a name that only starts with a dot keeps it.
std::string deletingPathExtension(std::string_view name);

// The folder path with the name appended, with exactly one "/" between.
std::string appendingPathComponent(std::string_view folder, std::string_view name);

// True when the path equals the prefix or begins with the prefix and "/".
bool hasPathPrefix(std::string_view path, std::string_view prefix);

// The path split into the folder text to open and the entry name inside it,
// trailing "/" ignored so that a final link is never followed. The name is
// empty for the root and for a path without any component.
struct PathSplit {
  std::string folder;
  std::string name;
};
PathSplit splitParent(std::string_view path);

}  // namespace corvane::platform

namespace corvane::platform {

// The path without its last component, trailing "/" ignored: "/a/b" gives
// "/a", "/a" and "/" give "/", a single relative name gives "".
std::string deletingLastPathComponent(std::string_view path);

}  // namespace corvane::platform
