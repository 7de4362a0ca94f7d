#include "service/DeletionWork.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/DirectoryStream.h"
#include "platform/FileFlags.h"
#include "platform/HomeFolders.h"
#include "platform/PathText.h"
#include "platform/Trash.h"
#include "platform/TrashLocations.h"
#include "platform/TreeRemoval.h"
#include "platform/TreeWalk.h"
#include "platform/Unicode.h"
#include "service/RealHomeDirectory.h"

namespace corvane::service::detail {

namespace TrashSafety = safety::TrashSafety;
using platform::EntryStatus;
using platform::FileError;

DeletionWork::DeletionWork(HelperService& service)
    : service_(service), environment_(service.environment()) {
  const auto& homes = *environment_.homes;
  realHome_ = realHomeDirectory(homes);
  trashEnvironment_.home = homes.userDatabaseHome().value_or(homes.processHome());
  trashEnvironment_.trashFolders = environment_.trashLocations->folders();
  trashEnvironment_.flagReader = environment_.fileFlags;
}

std::optional<TrashSafety::Refusal> DeletionWork::locationRefusal(const std::string& path,
                                                                  const std::string& location) const {
  if (auto refusal = TrashSafety::locationRefusal(path, trashEnvironment_)) return refusal;
  if (location.empty() || platform::canonicallyEquivalent(location, path)) return std::nullopt;
  return TrashSafety::locationRefusal(location, trashEnvironment_);
}

std::int64_t sizeBelow(int folderFd, const std::string& name, const EntryStatus& status) {
  auto opened = platform::openFolderAt(folderFd, name, status);
  if (!opened.fd) return 0;
  return platform::allocatedSizeBelow(opened.fd.get());
}

namespace {

// One folder being emptied into the Trash.
struct TrashFrame {
  platform::DirectoryStream stream;
  std::string path;      // as the request names it
  std::string location;  // where it really is
  std::string name;      // in the folder below on the stack
  EntryStatus status;
};

bool isEmpty(int folderFd) {
  auto listing = platform::listAgain(folderFd);
  return !listing.error() && !listing.next() && !listing.error();
}

}  // namespace

std::variant<std::int64_t, FileError> DeletionWork::trashContents(int folderFd, const EntryStatus& status,
                                                                  const std::string& path,
                                                                  const std::string& location) {
  auto& trash = *environment_.trash;
  std::int64_t total = 0;
  std::vector<TrashFrame> stack;

  // Steps 1 and 2 of a folder: its location must allow the Trash, and an
  // unlistable folder contributes nothing.
  auto enter = [&](platform::UniqueFd fd, std::string folderPath, std::string folderLocation,
                   std::string name, const EntryStatus& folderStatus) -> std::optional<FileError> {
    if (auto refusal = locationRefusal(folderPath, folderLocation)) return TrashSafety::makeError(*refusal);
    platform::DirectoryStream stream(std::move(fd));
    if (stream.error()) return std::nullopt;
    stack.push_back({std::move(stream), std::move(folderPath), std::move(folderLocation), std::move(name),
                     folderStatus});
    return std::nullopt;
  };

  {
    auto top = platform::openFolderAt(folderFd, ".", status);
    if (!top.fd) return std::int64_t{0};
    if (auto failure = enter(std::move(top.fd), path, location, {}, status)) return *failure;
  }

  while (!stack.empty()) {
    TrashFrame& frame = stack.back();
    auto entry = frame.stream.next();
    const int fd = frame.stream.fd();
    if (!entry) {
      TrashFrame done = std::move(stack.back());
      stack.pop_back();
      if (stack.empty()) break;
      // The emptied sub-folder follows its contents when nothing refuses it;
      // otherwise, or when the move fails, it stays without failure.
      const int parentFd = stack.back().stream.fd();
      if (isEmpty(done.stream.fd()) && !locationRefusal(done.path, done.location) &&
          !TrashSafety::blockingItemAt(parentFd, done.name, TrashSafety::standardizedPath(done.path),
                                       done.status, trashEnvironment_)) {
        (void)trash.moveToTrash(parentFd, done.name, done.path, done.status);
      }
      continue;
    }
    const std::string childPath = platform::appendingPathComponent(frame.path, entry->name);
    const std::string childLocation = platform::appendingPathComponent(frame.location, entry->name);
    const auto child = platform::statEntry(fd, entry->name, platform::FollowLinks::no);
    if (!child) continue;  // vanished: nothing to move
    const EntryStatus& childStatus = child.status;

    if (childStatus.isDirectory()) {
      // Another mounted file system is not walked into; it stays as it is.
      if (!childStatus.sameMount(status)) continue;
      auto opened = platform::openFolderAt(fd, entry->name, childStatus);
      if (!opened.fd) continue;
      if (auto failure = enter(std::move(opened.fd), childPath, childLocation, entry->name, childStatus))
        return *failure;
      continue;
    }

    if (!childStatus.isSymlink()) total += static_cast<std::int64_t>(childStatus.size);
    if (auto refusal = locationRefusal(childPath, childLocation)) return TrashSafety::makeError(*refusal);
    if (auto refusal = TrashSafety::blockingItemAt(fd, entry->name, TrashSafety::standardizedPath(childPath),
                                                   childStatus, trashEnvironment_))
      return TrashSafety::makeError(*refusal);
    if (auto failure = trash.moveToTrash(fd, entry->name, childPath, childStatus)) return *failure;
  }
  return total;
}

std::optional<FileError> DeletionWork::removeContents(int folderFd, const EntryStatus& status,
                                                      const std::string& path) {
  return platform::removeContentsBelow(folderFd, path, status, &HelperService::isPermissionError);
}

DeletionWork::Removal DeletionWork::removeItem(const platform::HeldEntry& held, const EntryStatus& status,
                                               const std::string& path, bool isFolder,
                                               std::int64_t sizeBefore) {
  if (!isFolder || status.isSymlink())
    return {platform::removeEntry(held.folder.get(), held.name, path, status), sizeBefore};

  auto opened = platform::openFolderAt(held.folder.get(), held.name, status);
  if (!opened.fd) {
    // An unlistable folder is left with its contents; only an empty one goes.
    if (opened.error == ESTALE) return {platform::fileWriteError(ENOENT, path), 0};
  } else if (auto failure = removeContents(opened.fd.get(), status, path)) {
    return {failure, 0};
  }
  if (!platform::checkStillSame(held.folder.get(), held.name, path, status))
    ::unlinkat(held.folder.get(), held.name.c_str(), AT_REMOVEDIR);  // a failure is passed over

  // Count what is really gone: whatever could not be removed stays on disk.
  const auto now = platform::statEntry(held.folder.get(), held.name, platform::FollowLinks::no);
  std::int64_t left = 0;
  if (now && now.status.sameFile(status))
    left = opened.fd ? platform::allocatedSizeBelow(opened.fd.get()) : sizeBefore;
  return {std::nullopt, std::max<std::int64_t>(0, sizeBefore - left)};
}

std::optional<FileError> DeletionWork::moveToTrash(const platform::HeldEntry& held, const EntryStatus& status,
                                                   const std::string& path) {
  if (auto refusal = TrashSafety::blockingItemAt(held.folder.get(), held.name, TrashSafety::standardizedPath(path),
                                                 status, trashEnvironment_))
    return TrashSafety::makeError(*refusal);
  if (auto failure = service_.quitAppBeforeDelete(path)) return failure;
  return environment_.trash->moveToTrash(held.folder.get(), held.name, path, status);
}

}  // namespace corvane::service::detail
