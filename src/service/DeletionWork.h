// Internal to the deletion feature: the steps of one deletion request on
// held descriptors, shared by deletePaths and its companions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/fs/EntryStatus.h"
#include "platform/fs/FileError.h"
#include "platform/fs/HeldEntry.h"
#include "platform/user/HomeFolders.h"
#include "safety/TrashSafety.h"
#include "service/DeletionService.h"
#include "service/QuitAppBeforeDelete.h"

namespace corvane::service::detail {

// One request's view of the system: the rules' environment is read once,
// and every rule judges against one answer of the user database. It is
// given what it acts through when it is made and never calls back into the
// service that made it.
class DeletionWork {
 public:
  // `requestHomes`: the request's source of the home folders, asked once,
  // here; without one, the environment's home folders are.
  explicit DeletionWork(const DeletionService::Environment& environment);
  DeletionWork(const DeletionService::Environment& environment, const platform::HomeFolders& requestHomes);

  // The user database's home folder, which the deletion rules protect and
  // judge against; none when the user database gave none, and then every
  // path is refused.
  const std::optional<std::string>& realHome() const { return realHome_; }
  // The request's snapshot of the home folders.
  const platform::HomeFolders& homes() const { return homes_; }
  // The Trash rules' environment, read from the same snapshot.
  const safety::TrashSafety::Environment& trashEnvironment() const { return trashEnvironment_; }

  // The location refusal for an entry met below a folder judged as a whole:
  // its real place is the folder's real place and the names below it, so
  // only the target of a link needs resolving.
  std::optional<safety::TrashSafety::Refusal> locationRefusalBelow(const std::string& path,
                                                                   const std::string& location,
                                                                   const platform::EntryStatus& status) const;

  // The contents of a held folder to the Trash, item by item.
  platform::Result<std::int64_t> trashContents(int folderFd, const platform::EntryStatus& status,
                                               const std::string& path, const std::string& location);
  // The contents of a held folder removed, permission failures passed over.
  platform::Status removeContents(int folderFd, const platform::EntryStatus& status, const std::string& path);

  // removeItem on a held entry: a folder's contents with permission failures
  // passed over, then the folder itself if it can go. Gives the bytes that
  // are really gone.
  platform::Result<std::int64_t> removeItem(const platform::HeldEntry& held, const platform::EntryStatus& status,
                                            const std::string& path, bool isFolder, std::int64_t sizeBefore);

  // Moves a held entry to the Trash after the blocking-item rule and the
  // quit of a running application.
  platform::Status moveToTrash(const platform::HeldEntry& held, const platform::EntryStatus& status,
                               const std::string& path);

 private:
  platform::Trash& trash_;
  ApplicationQuitter quitter_;
  platform::HomeFoldersSnapshot homes_;
  std::optional<std::string> realHome_;
  safety::TrashSafety::Environment trashEnvironment_;
};

// Whether an act on the held entry failed because root owns the application
// bundle it names: only for a move to the Trash, a permission failure in the
// narrow sense (POSIX code 1 does not count), a path under "/Applications/",
// and an entry whose owner, read through the held folder, is root.
bool isRootOwnedApplicationError(const std::string& path, const platform::HeldEntry& held,
                                 const platform::FileError& error, bool moveToTrash);

// Allocated bytes below a held folder entry; 0 when it cannot be opened.
std::int64_t sizeBelow(int folderFd, const std::string& name, const platform::EntryStatus& status);

}  // namespace corvane::service::detail
