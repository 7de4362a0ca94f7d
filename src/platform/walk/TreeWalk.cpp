#include "platform/walk/TreeWalk.h"

#include <fcntl.h>

#include <cerrno>
#include <vector>

#include "platform/walk/DirectoryStream.h"
#include "platform/fs/UniqueFd.h"

namespace corvane::platform {

namespace {

// Folders this close to the top keep their descriptor for the whole walk;
// deeper ones give it up while their sub-folders are walked. Several walks
// run at once (and one may run inside another), so each holds only a few.
constexpr std::size_t kHeldLevels = 8;

// One folder being walked. Its listing is read whole when it is entered, so
// the folder needs no open descriptor while a deeper one is walked.
struct Frame {
  std::vector<DirectoryStream::Entry> entries;
  std::size_t next = 0;
  UniqueFd fd;         // invalid while a deeper folder is walked
  EntryStatus status;  // as examined, to recognise it again
  std::string name;    // in the folder above; empty for the top
  std::size_t pathLength = 0;
};

void appendName(std::string& path, const std::string& name) {
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
}

// The whole listing of a folder descriptor, "." and ".." left out; the
// errno of a failed open or read.
int readListing(int folderFd, std::vector<DirectoryStream::Entry>& entries) {
  DirectoryStream stream = listAgain(folderFd);
  while (auto entry = stream.next()) entries.push_back(std::move(*entry));
  return stream.error();
}

class Walker {
 public:
  Walker(const std::string& folderPath, const EntryStatus& folderStatus, const TreeWalkOptions& options,
         const TreeWalkCallbacks& callbacks)
      : path_(folderPath), top_(folderStatus), options_(options), callbacks_(callbacks) {}

  bool run(int folderFd) {
    Frame top;
    top.fd.reset(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int error = top.fd ? readListing(top.fd.get(), top.entries) : (errno ? errno : EIO);
    if (error) return callbacks_.failure(path_, error) != WalkStep::stop;
    top.status = top_;
    top.pathLength = path_.size();
    stack_.push_back(std::move(top));

    while (!stack_.empty() && !stopped_) {
      Frame& frame = stack_.back();
      if (!frame.fd && !reacquire(stack_.size() - 1)) continue;
      if (frame.next == frame.entries.size()) {
        finishFolder();
        continue;
      }
      const DirectoryStream::Entry entry = frame.entries[frame.next++];
      visit(entry);
    }
    return !stopped_;
  }

 private:
  bool report(const std::string& path, int error) {
    if (callbacks_.failure(path, error) == WalkStep::stop) stopped_ = true;
    return !stopped_;
  }

  void visit(const DirectoryStream::Entry& entry) {
    const std::size_t index = stack_.size() - 1;
    const int fd = stack_[index].fd.get();
    path_.resize(stack_[index].pathLength);
    appendName(path_, entry.name);

    const bool plainByType = entry.type != DT_DIR && entry.type != DT_UNKNOWN;
    const bool readStatus = !(options_.listedTypeSuffices && plainByType);
    EntryStatus status;
    if (readStatus) {
      auto examined = statEntry(fd, entry.name, FollowLinks::no);
      if (!examined) {
        report(path_, examined.error());
        return;
      }
      status = *examined;
    }
    const EntryStatus* read = readStatus ? &status : nullptr;
    const WalkStep step = callbacks_.entry(TreeEntry{fd, entry.name, path_, read, entry.type, index + 1});
    if (step == WalkStep::stop) {
      stopped_ = true;
      return;
    }
    if (step == WalkStep::skipChildren || read == nullptr || !read->isDirectory()) return;
    if (options_.stayOnMount && !read->sameMount(top_)) return;

    auto child = openFolderAt(fd, entry.name, *read);
    if (!child) {
      report(path_, child.error());
      return;
    }
    Frame frame;
    if (const int error = readListing(child->get(), frame.entries)) {
      report(path_, error);
      return;
    }
    frame.fd = std::move(*child);
    frame.status = *read;
    frame.name = entry.name;
    frame.pathLength = path_.size();
    // The folder above gives up its descriptor while this one is walked.
    if (index >= kHeldLevels) stack_[index].fd.reset();
    stack_.push_back(std::move(frame));
  }

  // A folder is done: its "leave" is told, and the folder above is made
  // current again.
  void finishFolder() {
    Frame done = std::move(stack_.back());
    stack_.pop_back();
    if (stack_.empty()) return;
    Frame& parent = stack_.back();
    if (!parent.fd) {
      // ".." of the folder just walked is the folder above, unless one of
      // them was moved meanwhile.
      UniqueFd up(::openat(done.fd.get(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (up) {
        const auto status = statEntry(up.get(), "", FollowLinks::no);
        if (status && status->sameFile(parent.status)) parent.fd = std::move(up);
      }
    }
    done.fd.reset();
    if (!parent.fd && !reacquire(stack_.size() - 1)) return;
    if (!callbacks_.leave) return;
    path_.resize(done.pathLength);
    const Frame& holder = stack_.back();
    const WalkStep step = callbacks_.leave(
        TreeEntry{holder.fd.get(), done.name, path_, &done.status, DT_DIR, stack_.size()});
    if (step == WalkStep::stop) stopped_ = true;
  }

  // Opens the folder of frame `index` again, by name from the nearest folder
  // above that is still held, each level checked to be the one examined. A
  // level that cannot be found again ends the walk of everything below it.
  bool reacquire(std::size_t index) {
    std::size_t held = index;
    while (!stack_[held].fd) --held;  // the top is always held
    for (std::size_t level = held + 1; level <= index; ++level) {
      auto opened = openFolderAt(stack_[level - 1].fd.get(), stack_[level].name, stack_[level].status);
      if (!opened) {
        path_.resize(stack_[level].pathLength);
        stack_.resize(level);
        report(path_, opened.error() == ENOENT ? ESTALE : opened.error());
        return false;
      }
      stack_[level].fd = std::move(*opened);
      // Only the wanted folder keeps its descriptor below the held levels.
      if (level - 1 > held && level - 1 >= kHeldLevels) stack_[level - 1].fd.reset();
    }
    return true;
  }

  std::string path_;
  const EntryStatus& top_;
  const TreeWalkOptions& options_;
  const TreeWalkCallbacks& callbacks_;
  std::vector<Frame> stack_;
  bool stopped_ = false;
};

}  // namespace

bool walkTree(int folderFd, const std::string& folderPath, const EntryStatus& folderStatus,
              const TreeWalkOptions& options, const TreeWalkCallbacks& callbacks) {
  return Walker(folderPath, folderStatus, options, callbacks).run(folderFd);
}

}  // namespace corvane::platform
