/*
 * Carries out the steps of a deletion request on a held folder descriptor and an entry name, with
 * the status read earlier passed along to tell which file is meant. The path text serves the
 * rules, the errors and the calls that take it beside the descriptor. One snapshot of the home
 * folders, taken at construction, feeds the Trash rules. trashContents and moveToTrash ask those
 * rules before they move anything, while removeContents and removeItem ask none, so their caller
 * must have judged the entry already.
 */
#include "service/DeletionWork.h"


#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/walk/DirectoryStream.h"
#include "platform/fs/FileFlags.h"
#include "platform/walk/FolderSize.h"
#include "platform/user/HomeFolders.h"
#include "platform/data/PathText.h"
#include "platform/trash/Trash.h"
#include "platform/trash/TrashLocations.h"
#include "platform/walk/TreeRemoval.h"
#include "platform/walk/TreeWalk.h"
#include "platform/data/Unicode.h"
#include "service/PermissionError.h"
#include "service/RealHomeDirectory.h"

namespace corvane::service::detail {

namespace TrashSafety = safety::TrashSafety;
using platform::EntryStatus;
using platform::FileError;

DeletionWork::DeletionWork(const DeletionService::Environment& environment)
    : DeletionWork(environment, *environment.homes) {}

// The members are initialized in the order the class declares them: homes_ has to stay ahead of
// realHome_ and trashEnvironment_, which are both read from it.
DeletionWork::DeletionWork(const DeletionService::Environment& environment, const platform::HomeFolders& requestHomes)
    : trash_(*environment.trash),
      quitter_(*environment.runningApplications, *environment.sleeper),
      homes_(requestHomes),
      realHome_(homes_.userDatabaseHome()),
      trashEnvironment_(TrashSafety::environmentFrom(homes_, *environment.trashLocations, *environment.fileFlags)) {}

std::optional<TrashSafety::Refusal> DeletionWork::locationRefusalBelow(const std::string& path,
                                                                       const std::string& location,
                                                                       const EntryStatus& status) const {
  if (status.isSymlink()) return TrashSafety::heldLocationRefusal(path, location, trashEnvironment_);
  return TrashSafety::locationRefusal(path, location, trashEnvironment_);
}

std::int64_t sizeBelow(int folderFd, const std::string& name, const EntryStatus& status) {
  auto opened = platform::openFolderAt(folderFd, name, status);
  if (!opened) return 0;
  return platform::allocatedSizeBelow(opened->get());
}

namespace {

bool isEmpty(int parentFd, const std::string& name, const EntryStatus& status) {
  auto opened = platform::openFolderAt(parentFd, name, status);
  if (!opened) return false;
  auto listing = platform::listAgain(opened->get());
  // The first error() check covers a listing that never started. The last one is needed because
  // next() also gives nothing when reading breaks off. A folder that cannot be read to its end
  // therefore counts as not empty, and stays.
  return !listing.error() && !listing.next() && !listing.error();
}

}  // namespace

platform::Result<std::int64_t> DeletionWork::trashContents(int folderFd, const EntryStatus& status,
                                                           const std::string& path, const std::string& location) {
  // Steps 1 and 2 of a folder: its location must allow the Trash, and an
  // unlistable folder contributes nothing. The folder is judged in every
  // form; what lies below it is judged by where the held folders really are.
  if (auto refusal = TrashSafety::heldLocationRefusal(path, location, trashEnvironment_))
    return TrashSafety::makeError(*refusal);
  auto& trash = trash_;
  std::int64_t total = 0;
  // The callbacks can only answer with a walk step, so the error that stops the walk is carried
  // out through this variable.
  std::optional<FileError> failure;
  // Where an entry really is: the folder's real place and the same path below it.
  const auto locationOf = [&](const std::string& entryPath) { return location + entryPath.substr(path.size()); };

  platform::TreeWalkCallbacks callbacks;
  callbacks.entry = [&](const platform::TreeEntry& entry) {
    const EntryStatus& child = *entry.status;
    // With path "/a/link", location "/b/real" and the entry "/a/link/x/y", the first 7 characters
    // are cut and the result is "/b/real/x/y". This needs entry.path to begin with path exactly as
    // it was passed in.
    const std::string childLocation = locationOf(entry.path);
    if (child.isDirectory()) {
      // Another mounted file system is not walked into; it stays as it is.
      if (!child.sameMount(status)) return platform::WalkStep::skipChildren;
      // The sub-folder is judged before the walk goes into it, so a refusal ends the whole walk
      // with that folder's contents untouched.
      if (auto refusal = locationRefusalBelow(entry.path, childLocation, child)) {
        failure = TrashSafety::makeError(*refusal);
        return platform::WalkStep::stop;
      }
      return platform::WalkStep::proceed;
    }
    // Links and folders add nothing to the total. Adding the size before the move is harmless,
    // because a failed move discards the total.
    if (!child.isSymlink()) total += static_cast<std::int64_t>(child.size);
    // The order matters: the move is reached only when both the location rule and the
    // blocking-item rule gave no refusal, and the first of the three to fail supplies the error.
    if (auto refusal = locationRefusalBelow(entry.path, childLocation, child)) {
      failure = TrashSafety::makeError(*refusal);
    } else if (auto blocking = TrashSafety::blockingItemAt(entry.folderFd, entry.name,
                                                           TrashSafety::standardizedPath(entry.path), child,
                                                           trashEnvironment_)) {
      failure = TrashSafety::makeError(*blocking);
    } else if (auto moved = trash.moveToTrash(entry.folderFd, entry.name, entry.path, child); !moved) {
      failure = std::move(moved).error();
    }
    return failure ? platform::WalkStep::stop : platform::WalkStep::proceed;
  };
  // Vanished, unopenable or unlistable: nothing to move there.
  callbacks.failure = [](const std::string&, int) { return platform::WalkStep::proceed; };
  // The emptied sub-folder follows its contents when nothing refuses it;
  // otherwise, or when the move fails, it stays without failure.
  callbacks.leave = [&](const platform::TreeEntry& folder) {
    // A sub-folder that still holds something, such as a mounted file system skipped above, fails
    // the first test and is left in place. Unlike in the entry callback, a refusal here does not
    // set failure.
    if (isEmpty(folder.folderFd, folder.name, *folder.status) &&
        !locationRefusalBelow(folder.path, locationOf(folder.path), *folder.status) &&
        !TrashSafety::blockingItemAt(folder.folderFd, folder.name, TrashSafety::standardizedPath(folder.path),
                                     *folder.status, trashEnvironment_))
      platform::ignoreResult(trash.moveToTrash(folder.folderFd, folder.name, folder.path, *folder.status),
                             "an emptied sub-folder that cannot move stays, without failure");
    return platform::WalkStep::proceed;
  };
  platform::walkTree(folderFd, path, status, {}, callbacks);
  // After a failure the caller gets the error alone: items moved before it stay in the Trash, and
  // their bytes are not reported.
  if (failure) return *failure;
  return total;
}

// Success does not prove that the folder is empty, since passed-over failures leave entries
// behind; removeItem therefore measures what remains.
platform::Status DeletionWork::removeContents(int folderFd, const EntryStatus& status, const std::string& path) {
  return platform::removeContentsBelow(folderFd, path, status, &isPermissionError);
}

platform::Result<std::int64_t> DeletionWork::removeItem(const platform::HeldEntry& held, const EntryStatus& status,
                                                        const std::string& path, bool isFolder,
                                                        std::int64_t sizeBefore) {
  // A link is removed as a link even when the caller says it is a folder, so the contents of its
  // target are never opened or emptied.
  if (!isFolder || status.isSymlink()) {
    if (auto removed = platform::removeEntry(held.folder.get(), held.name, path, status); !removed)
      return std::move(removed).error();
    return sizeBefore;
  }

  // ESTALE ends the removal with a "no such file" error. After other open failures the code still
  // tries to remove the folder itself, while an error from emptying it returns before that
  // attempt.
  auto opened = platform::openFolderAt(held.folder.get(), held.name, status);
  if (!opened) {
    // An unlistable folder is left with its contents; only an empty one goes.
    if (opened.error() == ESTALE) return platform::fileWriteError(ENOENT, path);
  } else if (auto emptied = removeContents(opened->get(), status, path); !emptied) {
    return std::move(emptied).error();
  }
  platform::ignoreResult(platform::removeEmptiedFolder(held.folder.get(), held.name, path, status),
                         "a folder that cannot go once emptied is passed over");

  // Count what is really gone: whatever could not be removed stays on disk.
  const auto now = platform::statEntry(held.folder.get(), held.name, platform::FollowLinks::no);
  std::int64_t left = 0;
  // If the name is gone or now belongs to another file, nothing is left and all of sizeBefore
  // counts as freed. If the folder is still there but could not be opened, left equals sizeBefore
  // and the result is 0.
  if (now && now->sameFile(status))
    left = opened ? platform::allocatedSizeBelow(opened->get()) : sizeBefore;
  // With 1000 bytes before and 300 left, the result is 700. A folder that grew to 1200 in the
  // meantime would give -200, which is raised to 0.
  return std::max<std::int64_t>(0, sizeBefore - left);
}

// The blocking-item rule comes first, so that a refused entry does not cost the user a running
// application. If the quit fails, its error is returned and the entry stays where it is. The
// location rules are not asked here; that is left to the caller.
platform::Status DeletionWork::moveToTrash(const platform::HeldEntry& held, const EntryStatus& status,
                                           const std::string& path) {
  if (auto refusal = TrashSafety::blockingItemAt(held.folder.get(), held.name, TrashSafety::standardizedPath(path),
                                                 status, trashEnvironment_))
    return TrashSafety::makeError(*refusal);
  if (auto quit = quitter_.quitBeforeDelete(path); !quit) return quit;
  return trash_.moveToTrash(held.folder.get(), held.name, path, status);
}

bool isRootOwnedApplicationError(const std::string& path, const platform::HeldEntry& held, const FileError& error,
                                 bool moveToTrash) {
  if (!moveToTrash) return false;
  const bool permission =
      (error.domain == platform::error_domain::cocoa &&
       (error.code == platform::cocoa_code::fileWriteNoPermission ||
        error.code == platform::cocoa_code::fileReadNoPermission ||
        error.code == platform::cocoa_code::fileReadUnknown)) ||
      error.is(platform::error_domain::posix, 13);
  // The path is normalized first so that composed and decomposed spellings compare alike. The
  // closing slash matters: "/Applications/Foo.app" passes, but "/Applications" itself and
  // "/home/u/Applications/Foo.app" do not.
  if (!permission || !platform::nfc(path).starts_with("/Applications/")) return false;
  // The owner is read afresh, after the failure, and without following a link, so a link's own
  // owner decides. An entry that can no longer be read gives false.
  const auto status = platform::statEntry(held.folder.get(), held.name, platform::FollowLinks::no);
  if (!status) return false;
  return platform::userNameOf(status->owner) == "root";
}

}  // namespace corvane::service::detail
