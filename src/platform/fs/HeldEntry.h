// An entry held for acting on: the folder that holds it, opened once, and
// the entry's name in it. Whatever happens to the path text afterwards, the
// acts reach this folder and this name, never through a final link.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/fs/FileError.h"
#include "platform/fs/UniqueFd.h"

namespace corvane::platform {

struct HeldEntry {
  UniqueFd folder;  // O_PATH descriptor of the holding folder
  std::string name;
  // Where the holding folder really is (links resolved) followed by "/"
  // and the name: the text to judge the held entry by.
  std::string location;
};

// The held entry, or the errno saying why there is none.
using HeldEntryResult = Result<HeldEntry, int>;

// Opens the folder of the path (links along it followed, trailing "/"
// ignored) and keeps the last component's name. Paths whose last component
// is "." or ".." or that have none, and texts that hold a NUL byte, cannot
// name an entry to act on: EINVAL.
HeldEntryResult holdEntry(const std::string& path);

// Holds the entry that `relative` names below the held folder `base`,
// opening one folder at a time and never through a symbolic link: a link on
// the way, the entry itself included, gives ELOOP; "." and ".." components
// give EINVAL. What a "no link on the way" check walks is what the act uses.
HeldEntryResult holdEntryWithoutLinks(int base, std::string_view relative);

// The same from the root folder, for an absolute path as the kernel would
// walk it, but with no link anywhere on the way: "." stays where it is and
// ".." goes to the folder above, so a ".." after a link meets the link
// (ELOOP). A relative path, or one whose last component is "." or "..",
// gives EINVAL.
HeldEntryResult holdEntryWithoutLinks(std::string_view absolutePath);

// Where the held entry is now: its folder's path read back from the
// descriptor again, plus the name; none when the folder has no path any more
// (removed, or outside our root). An entry held a while ago may have been
// moved since, together with its folder.
std::optional<std::string> currentLocation(const HeldEntry& held);

// The path the kernel gives for an open descriptor; none when unknown.
std::optional<std::string> descriptorPath(int fd);

// Renames the entry `name` of the held folder to `newName` in that same
// folder, replacing an entry of that name: neither name is looked up through
// a path again, and a final link is renamed, never followed. The write error
// for `path` on failure.
Status renameInFolder(int folderFd, const std::string& name, const std::string& newName, const std::string& path);

}  // namespace corvane::platform
