// Whether this process can render on a GPU of its own: a DRM render node
// it may open.
#pragma once

#include <string>

namespace corvane::platform {

// True when some "renderD*" node in the folder opens for reading and
// writing; the folder is /dev/dri outside tests.
bool renderNodeOpens(const std::string& folder = "/dev/dri");

}  // namespace corvane::platform
