// Path text: the pieces of a path, as text. The results are for comparing;
// file-system calls use the bytes they were given (fs/ResolvedPath.h
// resolves links, user/StandardizedPath.h standardises).
#pragma once

#include <string>
#include <string_view>

namespace corvane::platform {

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
