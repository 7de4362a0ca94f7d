// Moving an item to the Trash, after the freedesktop.org Trash
// specification, on held descriptors: the ".trashinfo" record is created
// first, then the item is renamed into "files/" without replacing anything.
// Nothing is ever copied or deleted instead.
#pragma once

#include <string>
#include <string_view>

#include "platform/Result.h"
#include "platform/runtime/Clock.h"
#include "platform/fs/EntryStatus.h"
#include "platform/fs/FileError.h"
#include "platform/trash/TrashLocations.h"

namespace corvane::platform {

// What the item under the name must still match, before the rename and in
// the Trash after it: the same file (device and inode), or the same file
// with the same length and modification time (for a file whose contents
// were verified; a folder's own times move while its contents go).
enum class TrashMatch { sameFile, sameContents };

class Trash {
 public:
  virtual ~Trash() = default;
  // Moves `name` of the folder (which must still match `expected`) to the
  // Trash. `path` is the item's path as the caller knows it: it goes into
  // the record and into error texts. When the item that arrived in the
  // Trash does not match, it is moved back and the move fails; if it cannot
  // go back it stays in the Trash with its record, and that is logged.
  virtual Status moveToTrash(int folderFd, const std::string& name, const std::string& path,
                             const EntryStatus& expected, TrashMatch match) = 0;
  Status moveToTrash(int folderFd, const std::string& name, const std::string& path, const EntryStatus& expected) {
    return moveToTrash(folderFd, name, path, expected, TrashMatch::sameFile);
  }
};

// The home trash for items of its file system; "$topdir/.Trash/$uid" (a
// sticky folder that is not a link) or "$topdir/.Trash-$uid" for items of
// other mounts.
class FreedesktopTrash final : public Trash {
 public:
  FreedesktopTrash(const TrashLocations& locations, const Clock& clock)
      : locations_(locations), clock_(clock) {}
  using Trash::moveToTrash;
  Status moveToTrash(int folderFd, const std::string& name, const std::string& path, const EntryStatus& expected,
                     TrashMatch match) override;

 private:
  const TrashLocations& locations_;
  const Clock& clock_;
};

Trash& systemTrash();

// "[Trash Info]" record text for a path and a local deletion time.
std::string trashInfoText(const std::string& path, const std::string& deletionDate);
// The name an item takes in "files/": the name itself when the tag is empty,
// else with "." + tag before its extension; short enough for its
// ".trashinfo" name.
std::string trashEntryName(const std::string& name, std::string_view tag);

}  // namespace corvane::platform
