// The project root of a file: the nearest enclosing folder with a
// version-control marker, else the nearest one with a project marker, never
// looking at or above the home folder and the stop folders.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::safety::ProjectRootResolver {

using FolderTest = std::function<bool(const std::string& folder)>;

// The root of every distinct path (none when no root applies). Each folder
// is tested at most once per call; the path itself is never tested.
std::map<std::string, std::optional<std::string>> resolve(const std::vector<std::string>& paths,
                                                          const std::vector<std::string>& stopAt,
                                                          const std::string& home,
                                                          const FolderTest& isVersionControlRoot,
                                                          const FolderTest& isProjectRoot);

}  // namespace corvane::safety::ProjectRootResolver
