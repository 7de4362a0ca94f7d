/*
 * Tries the folder's render nodes in turn until one opens; a folder that cannot be listed gives
 * false.
 */
#include "platform/desktop/RenderNode.h"

#include <dirent.h>
#include <fcntl.h>

#include <memory>
#include <string_view>

#include "platform/fs/SystemPath.h"

namespace corvane::platform {

bool renderNodeOpens(const std::string& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
  if (!listing) return false;
  while (const dirent* entry = ::readdir(listing.get())) {
    if (!std::string_view(entry->d_name).starts_with("renderD")) continue;
    // Opening is the test: a node can be listed and still refuse this process, so a failure moves
    // on to the next.
    if (openPath(folder + "/" + entry->d_name, O_RDWR | O_CLOEXEC)) return true;
  }
  return false;
}

}  // namespace corvane::platform
