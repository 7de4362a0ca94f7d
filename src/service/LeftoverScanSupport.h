// The small rules the leftover scan applies to every candidate: vendor name,
// allocated size, category, the access-denied test and container paths.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/FileError.h"
#include "records/LeftoverFile.h"

namespace corvane::service {

// The second dot-separated piece of the identifier, "-" and "_" as spaces,
// capitalised; none with fewer than two non-empty pieces.
std::optional<std::string> vendorDisplayName(std::string_view bundleIdentifier);

// Allocated bytes of one item read without following a link; 0 for a folder
// (folders are measured as trees) and for anything that cannot be read.
std::int64_t allocatedSize(const std::string& path);

records::LeftoverCategory leftoverCategory(std::string_view path);

// A listing refused for lack of permission.
bool isPermissionDenied(const platform::FileError& error);

// home + "/Library/" + r for every relative path r, joined as they stand.
std::vector<std::string> homeLibraryPaths(const std::set<std::string>& relativePaths, const std::string& home);

// The lower-cased path contains "/containers/" or "/group containers/".
bool isContainerPath(std::string_view path);

// The order of leftover candidates: other paths before container paths,
// each group in ascending text order. True when a goes before b.
bool isContainerPath(std::string_view a, std::string_view b);

}  // namespace corvane::service
