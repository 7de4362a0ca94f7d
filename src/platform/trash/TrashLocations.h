// Where the freedesktop.org trash folders are: the home trash and the
// top-level trash folders of every mounted file system.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/user/HomeFolders.h"

namespace corvane::platform {

// A snapshot of the trash folders, taken once per request. Paths in it are
// compared as texts; callers pass canonically composed forms.
struct TrashFolders {
  // Home trash folders ("$XDG_DATA_HOME/Trash" and the default under each
  // home folder the system uses).
  std::vector<std::string> homeTrashes;
  // Mount points: "<mount>/.Trash" (the shared folder with its per-user
  // folders) and "<mount>/.Trash-<uid>" are trash folders.
  std::unordered_set<std::string> mountPoints;

  // True when the path is one of these trash folders or lies inside one.
  bool contains(std::string_view path) const;
};

class TrashLocations {
 public:
  virtual ~TrashLocations() = default;
  // The home trash that items of the home file system go to.
  virtual std::string homeTrash() const = 0;
  virtual TrashFolders folders() const = 0;
};

// $XDG_DATA_HOME/Trash, else $HOME/.local/share/Trash; mount points from
// /proc/self/mountinfo.
class SystemTrashLocations final : public TrashLocations {
 public:
  explicit SystemTrashLocations(const HomeFolders& homes) : homes_(homes) {}
  std::string homeTrash() const override;
  TrashFolders folders() const override;

 private:
  const HomeFolders& homes_;
};

TrashLocations& systemTrashLocations();

// The mount points listed in a mountinfo text (octal escapes decoded).
std::vector<std::string> parseMountPoints(std::string_view mountinfo);

}  // namespace corvane::platform
