/*
 * Pins the parent folder of a path with an open descriptor and records the entry's name and
 * resolved location. The descriptor is opened first and its path is then read back through /proc,
 * so the location describes the folder actually held. The entry itself is never opened here and
 * need not exist.
 */
#include "platform/HeldEntry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/PathText.h"
#include "platform/SystemPath.h"

namespace corvane::platform {

std::optional<std::string> descriptorPath(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  // readlink truncates silently and adds no terminator, so a completely filled buffer counts as
  // too long.
  if (length <= 0 || static_cast<size_t>(length) >= target.size()) return std::nullopt;
  target.resize(static_cast<size_t>(length));
  // A folder outside our root has no usable path.
  if (target.front() != '/') return std::nullopt;
  // Neither has a removed one: the kernel marks it, and its link count is 0.
  if (target.ends_with(" (deleted)")) {
    struct stat status{};
    // A living folder may really have a name ending in " (deleted)"; a nonzero link count tells it
    // apart.
    if (::fstat(fd, &status) != 0 || status.st_nlink == 0) return std::nullopt;
  }
  return target;
}

HeldEntryResult holdEntry(const std::string& path) {
  const PathSplit split = splitParent(path);
  if (split.name.empty() || split.name == "." || split.name == "..") return {std::nullopt, EINVAL};
  if (const int error = pathTextError(path)) return {std::nullopt, error};
  HeldEntry held;
  held.folder = openPath(split.folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (!held.folder) return {std::nullopt, errno ? errno : EIO};
  const auto real = descriptorPath(held.folder.get());
  if (!real) return {std::nullopt, ENOENT};
  held.name = split.name;
  held.location = appendingPathComponent(*real, held.name);
  return {std::move(held), 0};
}

}  // namespace corvane::platform
