// The allocated size of a folder tree, on held descriptors.
#include "platform/walk/DirectoryStream.h"
#include "platform/FolderSize.h"
#include "service/HelperService.h"

namespace corvane::service {

std::int64_t HelperService::directorySize(const std::string& folder) const {
  auto opened = platform::openFolder(folder);
  if (!opened.fd) return 0;
  return platform::allocatedSizeBelow(opened.fd.get());
}

}  // namespace corvane::service
