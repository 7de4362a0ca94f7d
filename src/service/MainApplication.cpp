#include "service/MainApplication.h"

#include <iterator>

#include "platform/apps/InstalledApplications.h"
#include "safety/DeletionSafety.h"
#include "service/FullDiskAccess.h"

namespace corvane::service {

namespace {

// The first bundle in the folder (or one level down) with the identifier;
// `missing` tells when the folder is not there at all (so nothing below its
// path is either).
std::optional<std::string> findBundle(const std::string& folder, std::string_view identifier, bool* missing) {
  std::optional<std::string> found;
  const auto scan = platform::scanApplicationFolder(folder, [&](const std::string& bundle) {
    if (safety::DeletionSafety::bundleIdentifier(bundle) != identifier) return true;
    found = bundle;
    return false;
  });
  *missing = scan.folderMissing;
  return found;
}

}  // namespace

std::optional<std::string> findCorvaneApp(const platform::HomeFolders& homes, std::string_view systemRoot) {
  const std::string root(systemRoot);
  const std::string folders[] = {root + "/Applications", root + "/Applications/Utilities",
                                 root + "/System/Applications", root + "/System/Applications/Utilities",
                                 realHomeDirectory(homes) + "/Applications"};
  for (std::size_t i = 0; i < std::size(folders); ++i) {
    bool missing = false;
    if (auto found = findBundle(folders[i], kMainApplicationBundleIdentifier, &missing)) return found;
    // Without an application folder there is no "Utilities" inside it to look at.
    if (missing && i + 1 < std::size(folders) && folders[i + 1] == folders[i] + "/Utilities") ++i;
  }
  return std::nullopt;
}

bool isCorvaneAppInstalled(const platform::HomeFolders& homes, std::string_view systemRoot) {
  return findCorvaneApp(homes, systemRoot).has_value();
}

}  // namespace corvane::service
