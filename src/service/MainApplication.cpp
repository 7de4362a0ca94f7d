#include "service/MainApplication.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/data/PropertyList.h"
#include "platform/fs/RegularFile.h"
#include "service/FullDiskAccess.h"

namespace corvane::service {

namespace {

// Info.plist files are a few kilobytes; anything this large is not one.
constexpr std::size_t kMaxInfoPlistBytes = 16 * 1024 * 1024;

bool hasAppExtension(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".app";
}

struct DirClose {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The folder's names; `missing` tells when the folder is not there at all
// (so nothing below its path is either).
std::vector<std::string> listNames(const std::string& folder, bool* missing = nullptr) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, DirClose> dir(::opendir(folder.c_str()));
  if (missing) *missing = !dir && (errno == ENOENT || errno == ENOTDIR);
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

// Bundles directly in the folder, and at depth 0 in its direct subfolders.
std::optional<std::string> findBundle(const std::string& folder, int depth, std::string_view identifier,
                                      bool* missing = nullptr) {
  for (const std::string& name : listNames(folder, missing)) {
    const std::string path = folder + "/" + name;
    struct stat status {};
    const bool statusKnown = ::lstat(path.c_str(), &status) == 0;
    if (statusKnown && S_ISLNK(status.st_mode)) continue;
    if (hasAppExtension(name)) {
      if (bundleIdentifierOfBundle(path) == identifier) return path;
      continue;
    }
    if (depth == 0 && statusKnown && S_ISDIR(status.st_mode))
      if (auto found = findBundle(path, 1, identifier)) return found;
  }
  return std::nullopt;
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
    if (auto found = findBundle(folders[i], 0, kMainApplicationBundleIdentifier, &missing)) return found;
    // Without an application folder there is no "Utilities" inside it to look at.
    if (missing && i + 1 < std::size(folders) && folders[i + 1] == folders[i] + "/Utilities") ++i;
  }
  return std::nullopt;
}

bool isCorvaneAppInstalled(const platform::HomeFolders& homes, std::string_view systemRoot) {
  return findCorvaneApp(homes, systemRoot).has_value();
}

}  // namespace corvane::service
