/*
 * Empties a folder tree depth first, working from held folder descriptors and entry names; whole
 * paths serve only for error reports. Remover keeps one frame per open folder on a stack: step()
 * unlinks an entry or pushes a sub-folder, and finishFolder() removes that sub-folder once its
 * listing ends. removeEntry() also removes the named entry itself, comparing it with the expected
 * status first and, for a folder, again after its contents are gone. Removal goes on after a
 * failure, and the first one recorded is returned.
 */
#include "platform/TreeRemoval.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/DirectoryStream.h"

namespace corvane::platform {

namespace {

struct Frame {
  DirectoryStream stream;
  // Cutting the shared path_ back to this length drops the last entry's name: with "/a" (length 2)
  // and entry "b" it becomes "/a/b", then "/a" again.
  size_t pathLength;
  std::string name;  // in the folder below on the stack
  EntryStatus status;
  bool failed = false;
};

void appendName(std::string& path, const std::string& name) {
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
}

class Remover {
 public:
  Remover(const EntryStatus& top, const RemovalErrorFilter& passOver)
      : top_(top), passOver_(passOver) {}

  std::optional<FileError> run(int folderFd, const std::string& folderPath) {
    path_ = folderPath;
    DirectoryStream stream = listAgain(folderFd);
    if (stream.error()) return std::nullopt;  // an unlistable folder is left as it is
    // The top frame needs no name, as finishFolder() never removes the last folder on the stack.
    stack_.push_back({std::move(stream), path_.size(), {}, top_, false});
    while (!stack_.empty()) step();
    return std::move(first_);
  }

 private:
  // Reads path_, so it must run while path_ still names the entry that failed. A failure the
  // filter accepts leaves the folder unmarked, so removing the folder is still tried.
  void record(Frame& frame, int error) {
    FileError failure = fileWriteError(error, path_);
    if (passOver_ && passOver_(failure)) return;
    frame.failed = true;
    if (!first_) first_ = std::move(failure);
  }

  void step() {
    Frame& frame = stack_.back();
    path_.resize(frame.pathLength);
    auto entry = frame.stream.next();
    if (!entry) {
      finishFolder();
      return;
    }
    const int fd = frame.stream.fd();
    appendName(path_, entry->name);
    // A file system may leave the type unknown; only a status read then tells a folder from a
    // file.
    const bool plainByType = entry->type != DT_DIR && entry->type != DT_UNKNOWN;
    if (!plainByType) {
      const auto status = statEntry(fd, entry->name, FollowLinks::no);
      if (!status) return;  // vanished or unreadable: nothing to remove
      if (status.status.isDirectory()) {
        enterFolder(frame, fd, entry->name, status.status);
        return;
      }
    }
    // unlinkat without AT_REMOVEDIR never removes a folder and never follows
    // a link, so a swap since the listing cannot redirect it.
    if (::unlinkat(fd, entry->name.c_str(), 0) != 0 && errno != ENOENT) record(frame, errno);
  }

  void enterFolder(Frame& frame, int fd, const std::string& name, const EntryStatus& status) {
    if (!status.sameMount(top_)) {
      record(frame, EXDEV);
      return;
    }
    auto child = openFolderAt(fd, name, status);
    if (!child.fd) return;  // not listable or no longer the same: left alone
    DirectoryStream stream(std::move(child.fd));
    if (stream.error()) return;
    // The push may move the stack's storage, so the caller's frame reference must not be used
    // afterwards.
    stack_.push_back({std::move(stream), path_.size(), name, status, false});
  }

  void finishFolder() {
    Frame done = std::move(stack_.back());
    stack_.pop_back();
    if (stack_.empty()) return;
    Frame& parent = stack_.back();
    // A recorded failure left something inside, so neither this folder nor those above it can be
    // emptied; the mark travels up the stack.
    if (done.failed) {
      parent.failed = true;
      return;
    }
    // The emptied folder goes too; a failure here is passed over.
    const int fd = parent.stream.fd();
    const auto now = statEntry(fd, done.name, FollowLinks::no);
    if (now && now.status.sameFile(done.status)) ::unlinkat(fd, done.name.c_str(), AT_REMOVEDIR);
  }

  const EntryStatus& top_;
  const RemovalErrorFilter& passOver_;
  std::string path_;
  std::vector<Frame> stack_;
  std::optional<FileError> first_;
};

}  // namespace

std::optional<FileError> removeContentsBelow(int folderFd, const std::string& folderPath,
                                             const EntryStatus& folderStatus,
                                             const RemovalErrorFilter& passOver) {
  return Remover(folderStatus, passOver).run(folderFd, folderPath);
}

std::optional<FileError> checkStillSame(int folderFd, const std::string& name,
                                        const std::string& path, const EntryStatus& expected) {
  const auto now = statEntry(folderFd, name, FollowLinks::no);
  if (!now) return fileWriteError(now.error, path);
  if (!now.status.sameFile(expected)) return fileWriteError(ENOENT, path);
  return std::nullopt;
}

std::optional<FileError> removeEntry(int folderFd, const std::string& name, const std::string& path,
                                     const EntryStatus& expected) {
  if (auto changed = checkStillSame(folderFd, name, path, expected)) return changed;
  if (!expected.isDirectory()) {
    if (::unlinkat(folderFd, name.c_str(), 0) != 0) return fileWriteError(errno, path);
    return std::nullopt;
  }
  auto folder = openFolderAt(folderFd, name, expected);
  // ESTALE means the name now leads to another entry, which is answered with ENOENT just as in
  // checkStillSame().
  if (!folder.fd) return fileWriteError(folder.error == ESTALE ? ENOENT : folder.error, path);
  if (auto failure = removeContentsBelow(folder.fd.get(), path, expected, {})) return failure;
  if (auto changed = checkStillSame(folderFd, name, path, expected)) return changed;
  // Contents that were left alone without an error show up here, since a folder that is not empty
  // cannot be removed.
  if (::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) != 0) return fileWriteError(errno, path);
  return std::nullopt;
}

}  // namespace corvane::platform
