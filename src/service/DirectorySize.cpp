// The allocated size of a folder tree, on held descriptors.
#include "service/DirectorySize.h"

#include "platform/walk/DirectoryStream.h"
#include "platform/walk/FolderSize.h"

namespace corvane::service {

std::int64_t directorySize(const std::string& folder) {
  auto opened = platform::openFolder(folder);
  if (!opened.fd) return 0;
  return platform::allocatedSizeBelow(opened.fd.get());
}

}  // namespace corvane::service
