// The allocated size of a folder tree, shared by the listings, the backup
// scan and the deletions.
#pragma once

#include <cstdint>
#include <string>

namespace corvane::service {

// Allocated bytes of everything below the folder; 0 when it cannot be read.
std::int64_t directorySize(const std::string& folder);

}  // namespace corvane::service
