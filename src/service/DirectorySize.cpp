// The allocated size of a folder tree, on held descriptors.
#include "service/DirectorySize.h"

#include "platform/walk/FolderSize.h"

namespace corvane::service {

std::int64_t directorySize(const std::string& folder) { return platform::allocatedSizeBelow(folder); }

}  // namespace corvane::service
