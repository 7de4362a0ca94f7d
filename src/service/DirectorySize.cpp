// The allocated size of a folder tree, on held descriptors.
#include "platform/FolderSize.h"
#include "service/HelperService.h"

namespace corvane::service {

std::int64_t HelperService::directorySize(const std::string& folder) const {
  return platform::allocatedSizeBelow(folder);
}

}  // namespace corvane::service
