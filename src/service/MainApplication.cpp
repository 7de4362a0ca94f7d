#include "service/MainApplication.h"

#include <iterator>

#include "platform/apps/InstalledApplications.h"
#include "platform/data/PropertyList.h"
#include "platform/fs/RegularFile.h"
#include "service/FullDiskAccess.h"

namespace corvane::service {

namespace {

// Info.plist files are a few kilobytes; anything this large is not one.
constexpr std::size_t kMaxInfoPlistBytes = 16 * 1024 * 1024;

// The first bundle in the folder (or one level down) with the identifier;
// `missing` tells when the folder is not there at all (so nothing below its
// path is either).
std::optional<std::string> findBundle(const std::string& folder, std::string_view identifier, bool* missing) {
  std::optional<std::string> found;
  const auto scan = platform::scanApplicationFolder(folder, [&](const std::string& bundle) {
    if (bundleIdentifierOfBundle(bundle) != identifier) return true;
    found = bundle;
    return false;
  });
  *missing = scan.folderMissing;
  return found;
}

}  // namespace

std::optional<std::string> bundleIdentifierOfBundle(const std::string& bundlePath) {
  const auto data = platform::readRegularFile(bundlePath + "/Contents/Info.plist", kMaxInfoPlistBytes);
  if (!data || data->empty()) return std::nullopt;
  const auto info = platform::PropertyList::parse(*data);
  if (!info || !info->isDictionary()) return std::nullopt;
  auto identifier = info->string("CFBundleIdentifier");
  if (!identifier || identifier->empty()) return std::nullopt;
  return identifier;
}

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
