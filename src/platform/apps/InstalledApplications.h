// The application bundles installed in an application folder: the ".app"
// entries in it and in its direct sub-folders, never reached through a link.
#pragma once

#include <functional>
#include <string>

namespace corvane::platform {

struct ApplicationFolderScan {
  bool folderMissing = false;  // the folder is not there (ENOENT or ENOTDIR)
  bool stopped = false;        // the visitor asked to stop
};

// Calls visit with the path of each bundle ("<folder>/<name>.app", or one
// level deeper), in listing order, until it returns false. An entry that is
// a link is passed over; a ".app" entry is a bundle whatever it is, and is
// not entered. Names compare in any ASCII letter case.
ApplicationFolderScan scanApplicationFolder(const std::string& folder,
                                            const std::function<bool(const std::string& bundle)>& visit);

}  // namespace corvane::platform
