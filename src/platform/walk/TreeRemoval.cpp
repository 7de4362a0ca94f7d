#include "platform/walk/TreeRemoval.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/Result.h"
#include "platform/fs/SystemPath.h"
#include "platform/walk/DirectoryStream.h"
#include "platform/walk/TreeWalk.h"

namespace corvane::platform {

namespace {

// Removes what a walk reports, bottom-up: plain entries when they are met,
// folders when the walk leaves them. A failure is recorded on the folder
// that holds the failing entry, and a folder whose contents had one stays.
class Remover {
 public:
  Remover(const EntryStatus& top, const RemovalErrorFilter& passOver) : top_(top), passOver_(passOver) {}

  Status run(int folderFd, const std::string& folderPath) {
    TreeWalkCallbacks callbacks;
    callbacks.entry = [this](const TreeEntry& entry) { return remove(entry); };
    // Vanished, unreadable, unlistable or no longer the same: left as it is.
    callbacks.failure = [](const std::string&, int) { return WalkStep::proceed; };
    callbacks.leave = [this](const TreeEntry& folder) { return removeEmptied(folder); };
    walkTree(folderFd, folderPath, top_, {.stayOnMount = false, .listedTypeSuffices = true}, callbacks);
    if (first_) return std::move(*first_);
    return {};
  }

 private:
  // failed_[d]: the folder at depth d (0 for the top) holds a recorded failure.
  void record(std::size_t holderDepth, int error, const std::string& path) {
    FileError failure = fileWriteError(error, path);
    if (passOver_ && passOver_(failure)) return;
    if (failed_.size() <= holderDepth) failed_.resize(holderDepth + 1, false);
    failed_[holderDepth] = true;
    if (!first_) first_ = std::move(failure);
  }

  bool failedAt(std::size_t depth) const { return depth < failed_.size() && failed_[depth]; }

  WalkStep remove(const TreeEntry& entry) {
    if (entry.status != nullptr && entry.status->isDirectory()) {
      if (entry.status->sameMount(top_)) {
        if (entry.depth < failed_.size()) failed_[entry.depth] = false;  // nothing below it failed yet
        return WalkStep::proceed;
      }
      record(entry.depth - 1, EXDEV, entry.path);
      return WalkStep::skipChildren;
    }
    // unlinkat without AT_REMOVEDIR never removes a folder and never follows
    // a link, so a swap since the listing cannot redirect it.
    if (::unlinkat(entry.folderFd, entry.name.c_str(), 0) != 0 && errno != ENOENT)
      record(entry.depth - 1, errno, entry.path);
    return WalkStep::proceed;
  }

  WalkStep removeEmptied(const TreeEntry& folder) {
    if (failedAt(folder.depth)) {
      failed_[folder.depth] = false;
      if (failed_.size() <= folder.depth - 1) failed_.resize(folder.depth, false);
      failed_[folder.depth - 1] = true;
      return WalkStep::proceed;
    }
    ignoreResult(removeEmptiedFolder(folder.folderFd, folder.name, folder.path, *folder.status),
                 "the emptied folder goes too; a failure here is passed over");
    return WalkStep::proceed;
  }

  const EntryStatus& top_;
  const RemovalErrorFilter& passOver_;
  std::vector<bool> failed_;
  std::optional<FileError> first_;
};

}  // namespace

Status removeContentsBelow(int folderFd, const std::string& folderPath, const EntryStatus& folderStatus,
                           const RemovalErrorFilter& passOver) {
  return Remover(folderStatus, passOver).run(folderFd, folderPath);
}

Status checkStillSame(int folderFd, const std::string& name, const std::string& path, const EntryStatus& expected) {
  const auto now = statEntry(folderFd, name, FollowLinks::no);
  if (!now) return fileWriteError(now.error(), path);
  if (!now->sameFile(expected)) return fileWriteError(ENOENT, path);
  return {};
}

Status removeEntry(int folderFd, const std::string& name, const std::string& path, const EntryStatus& expected) {
  if (auto same = checkStillSame(folderFd, name, path, expected); !same) return same;
  if (!expected.isDirectory()) {
    if (::unlinkat(folderFd, name.c_str(), 0) != 0) return fileWriteError(errno, path);
    return {};
  }
  auto folder = openFolderAt(folderFd, name, expected);
  if (!folder) return fileWriteError(folder.error() == ESTALE ? ENOENT : folder.error(), path);
  if (auto emptied = removeContentsBelow(folder->get(), path, expected, {}); !emptied) return emptied;
  return removeEmptiedFolder(folderFd, name, path, expected);
}

Status removeEmptiedFolder(int folderFd, const std::string& name, const std::string& path,
                           const EntryStatus& expected) {
  if (auto same = checkStillSame(folderFd, name, path, expected); !same) return same;
  if (::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) != 0) return fileWriteError(errno, path);
  return {};
}

Status unlinkEntry(int folderFd, const std::string& name) {
  if (const int error = pathTextError(name)) return posixError(error);
  if (::unlinkat(folderFd, name.c_str(), 0) != 0) return posixError(errno);
  return {};
}

}  // namespace corvane::platform
