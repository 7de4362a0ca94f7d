#include "platform/fs/HeldEntry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#include "platform/data/PathText.h"
#include "platform/fs/SystemPath.h"

namespace corvane::platform {

std::optional<std::string> descriptorPath(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<size_t>(length) >= target.size()) return std::nullopt;
  target.resize(static_cast<size_t>(length));
  // A folder outside our root has no usable path.
  if (target.front() != '/') return std::nullopt;
  // Neither has a removed one: the kernel marks it, and its link count is 0.
  if (target.ends_with(" (deleted)")) {
    struct stat status{};
    if (::fstat(fd, &status) != 0 || status.st_nlink == 0) return std::nullopt;
  }
  return target;
}

namespace {

std::vector<std::string_view> pieces(std::string_view path) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0; at < path.size();) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    if (slash > at) parts.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return parts;
}

// The held folder and name, once the folder's real place is known.
HeldEntryResult heldIn(UniqueFd folder, std::string name) {
  HeldEntry held{std::move(folder), std::move(name), {}};
  auto location = currentLocation(held);
  if (!location) return ENOENT;
  held.location = std::move(*location);
  return HeldEntryResult(std::move(held));
}

}  // namespace

namespace {

// Walks from `folder` one folder at a time, never through a link; the last
// part is the entry's name, which need not exist. With `climb`, "." stays
// and ".." goes to the folder above through its own ".." entry, as the
// kernel walks them; with no link on the way, that is the folder the text
// names. Without `climb`, either gives EINVAL.
HeldEntryResult walkWithoutLinks(UniqueFd folder, const std::vector<std::string_view>& parts, bool climb) {
  if (parts.empty()) return EINVAL;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool dots = parts[i] == "." || parts[i] == "..";
    if (dots && (!climb || i + 1 == parts.size())) return EINVAL;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string name(parts[i]);
    if (name == ".") continue;
    if (name == "..") {
      UniqueFd above(::openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!above) return errno ? errno : EIO;
      folder = std::move(above);
      continue;
    }
    const auto status = statEntry(folder.get(), name, FollowLinks::no);
    if (status && status->isSymlink()) return ELOOP;
    if (i + 1 == parts.size()) break;  // the entry itself need not exist
    if (!status) return status.error();
    if (!status->isDirectory()) return ENOTDIR;
    UniqueFd next(::openat(folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return errno ? errno : EIO;
    // Swapped since it was looked at: not the folder that was checked.
    const auto opened = statEntry(next.get(), "", FollowLinks::no);
    if (!opened || !opened->sameFile(*status)) return ESTALE;
    folder = std::move(next);
  }
  return heldIn(std::move(folder), std::string(parts.back()));
}

}  // namespace

HeldEntryResult holdEntryWithoutLinks(int base, std::string_view relative) {
  if (const int error = pathTextError(relative)) return error;
  UniqueFd folder(::openat(base, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return errno ? errno : EIO;
  return walkWithoutLinks(std::move(folder), pieces(relative), false);
}

HeldEntryResult holdEntryWithoutLinks(std::string_view absolutePath) {
  if (const int error = pathTextError(absolutePath)) return error;
  if (absolutePath.empty() || absolutePath.front() != '/') return EINVAL;
  UniqueFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root) return errno ? errno : EIO;
  return walkWithoutLinks(std::move(root), pieces(absolutePath), true);
}

std::optional<std::string> currentLocation(const HeldEntry& held) {
  const auto real = descriptorPath(held.folder.get());
  if (!real) return std::nullopt;
  return appendingPathComponent(*real, held.name);
}

HeldEntryResult holdEntry(const std::string& path) {
  const PathSplit split = splitParent(path);
  if (split.name.empty() || split.name == "." || split.name == "..") return EINVAL;
  if (const int error = pathTextError(path)) return error;
  UniqueFd folder = openPath(split.folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (!folder) return errno ? errno : EIO;
  return heldIn(std::move(folder), split.name);
}

Status renameInFolder(int folderFd, const std::string& name, const std::string& newName, const std::string& path) {
  if (pathTextError(name) != 0 || pathTextError(newName) != 0) return fileWriteError(EINVAL, path);
  if (::renameat(folderFd, name.c_str(), folderFd, newName.c_str()) != 0) return fileWriteError(errno, path);
  return {};
}

}  // namespace corvane::platform
