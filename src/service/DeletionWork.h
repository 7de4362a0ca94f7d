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

namespace corvane::service::detail {

// One request's view of the system: the rules' environment is read once,
// and every rule judges against one answer of the user database.
class DeletionWork {
 public:
  // `requestHomes`: the request's snapshot of the home folders; without one,
  // the service's home folders are asked once, here.
  explicit DeletionWork(DeletionService& service);
  DeletionWork(DeletionService& service, const platform::HomeFolders& requestHomes);

  // The home the deletion rules judge against; none when the user database
  // gave none, and then every path is refused.
  const std::optional<std::string>& realHome() const { return realHome_; }
  // The request's snapshot of the home folders.
  const platform::HomeFolders& homes() const { return homes_; }
  const safety::TrashSafety::Environment& trashEnvironment() const { return trashEnvironment_; }

  // Location refusal of the path as received or of where it really is.
  std::optional<safety::TrashSafety::Refusal> locationRefusal(const std::string& path,
                                                              const std::string& location) const;

  // The same for an entry met below a folder judged as a whole: its real
  // place is the folder's real place and the names below it, so only the
  // target of a link needs resolving.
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

  // Moves a held entry to the Trash after the Trash rules and the quit of a
  // running application.
  platform::Status moveToTrash(const platform::HeldEntry& held, const platform::EntryStatus& status,
                               const std::string& path);

 private:
  DeletionService& service_;
  DeletionService::Environment environment_;
  platform::HomeFoldersSnapshot homes_;
  std::optional<std::string> realHome_;
  safety::TrashSafety::Environment trashEnvironment_;
};

// Allocated bytes below a held folder entry; 0 when it cannot be opened.
std::int64_t sizeBelow(int folderFd, const std::string& name, const platform::EntryStatus& status);

}  // namespace corvane::service::detail
