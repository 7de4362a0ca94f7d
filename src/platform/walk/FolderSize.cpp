#include "platform/walk/FolderSize.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/ParallelWork.h"
#include "platform/fs/UniqueFd.h"
#include "platform/walk/DirectoryStream.h"

namespace corvane::platform {

namespace {

// Folders this close to the top of a thread's walk keep their descriptor;
// deeper ones give it up while their sub-folders are walked and find their
// way back through "..". Many walks may run at once, each on several
// threads, so each thread holds only a few.
constexpr std::size_t kHeldLevels = 8;
// A walk lists this many folders on the calling thread before it asks the
// pool for help: most measured paths are small, and waking the pool for
// them costs more than it saves.
constexpr std::size_t kFoldersBeforeSharing = 64;
constexpr std::size_t kListingBufferBytes = 32 * 1024;
constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

// Threads of a process held to one processor only take turns: a walk there
// stays on the calling thread.
bool mayRunInParallel() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  return ::sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) > 1;
}

std::int64_t saturatingAdd(std::int64_t total, std::int64_t bytes) {
  constexpr auto maximum = std::numeric_limits<std::int64_t>::max();
  return bytes > maximum - total ? maximum : total + bytes;
}

// Links and folders count 0: only what they hold, if anything, is measured.
std::int64_t allocatedBytes(const struct stat& status) {
  return S_ISDIR(status.st_mode) || S_ISLNK(status.st_mode) ? 0 : blockBytes(status);
}

void add(FolderSize& into, const FolderSize& part) {
  into.bytes = saturatingAdd(into.bytes, part.bytes);
  into.complete = into.complete && part.complete;
}

// A folder that one thread walks from start to end.
struct Task {
  UniqueFd fd;
  std::size_t depth = 0;
};

// What the threads of one walk share: folders handed over and not yet
// taken, and how many threads are walking or waiting.
class Shared {
 public:
  Shared(std::size_t listingDepthLimit, PastDepthLimit past) : listingDepthLimit(listingDepthLimit), past(past) {}

  const std::size_t listingDepthLimit;
  const PastDepthLimit past;

  // True when a thread waits for a folder that nobody has handed over yet.
  bool wantsWork() const {
    return waiting_.load(std::memory_order_relaxed) > queued_.load(std::memory_order_relaxed);
  }

  void give(Task task) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    queued_.store(queue_.size(), std::memory_order_relaxed);
    wake_.notify_one();
  }

  // Counts the caller as walking, for the thread that starts the walk.
  void startWalking() {
    std::lock_guard lock(mutex_);
    ++walking_;
  }

  // The next folder for a thread that has none; none once nothing is left
  // and nobody walks who could hand more over.
  bool take(Task& task) {
    std::unique_lock lock(mutex_);
    waiting_.fetch_add(1, std::memory_order_relaxed);
    wake_.wait(lock, [&] { return !queue_.empty() || walking_ == 0; });
    waiting_.fetch_sub(1, std::memory_order_relaxed);
    if (queue_.empty()) return false;
    task = std::move(queue_.back());
    queue_.pop_back();
    queued_.store(queue_.size(), std::memory_order_relaxed);
    ++walking_;
    return true;
  }

  void doneWalking() {
    std::lock_guard lock(mutex_);
    if (--walking_ == 0 && queue_.empty()) wake_.notify_all();
  }

  void merge(const FolderSize& part) {
    std::lock_guard lock(mutex_);
    add(total_, part);
  }

  FolderSize total() {
    std::lock_guard lock(mutex_);
    return total_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Task> queue_;
  std::size_t walking_ = 0;
  std::atomic<std::size_t> waiting_{0};
  std::atomic<std::size_t> queued_{0};
  FolderSize total_;
};

// One thread's depth-first walk.
class Walker {
 public:
  explicit Walker(Shared& shared) : shared_(shared) {}

  void begin(Task task) { enter(std::move(task.fd), task.depth); }

  // Walks until nothing is left (true), or until `folderBudget` more
  // folders were entered (false; run() goes on from there).
  bool run(std::size_t folderBudget = std::numeric_limits<std::size_t>::max()) {
    std::size_t entered = 0;
    while (!stack_.empty()) {
      Frame& frame = stack_.back();
      if (frame.next == frame.folders.size()) {
        leave();
        continue;
      }
      if (entered == folderBudget) return false;
      const std::string& name = frame.folders[frame.next++];
      const std::size_t depth = frame.depth + 1;
      UniqueFd child(::openat(frame.fd.get(), name.c_str(), kOpenFolder));
      if (!child) {
        noLongerAFolder(frame.fd.get(), name, errno);
        continue;
      }
      if (shared_.wantsWork()) {
        shared_.give({std::move(child), depth});
        continue;
      }
      if (stack_.size() >= kHeldLevels) release(frame);
      enter(std::move(child), depth);
      ++entered;
    }
    return true;
  }

  const FolderSize& result() const { return size_; }

 private:
  struct Frame {
    UniqueFd fd;  // invalid while a deeper folder is walked
    std::size_t depth = 0;
    std::vector<std::string> folders;  // sub-folders still to walk
    std::size_t next = 0;
    bool identityKnown = false;  // device and inode, to recognise it through ".."
    dev_t device = 0;
    ino_t inode = 0;
  };

  void enter(UniqueFd fd, std::size_t depth) {
    Frame frame;
    frame.fd = std::move(fd);
    frame.depth = depth;
    list(frame);
    stack_.push_back(std::move(frame));
  }

  // Reads the folder's listing whole: the sizes of what is no folder are
  // added, the folders kept to be walked. A listing that fails part-way
  // adds nothing of the folder, as if it could not be listed at all.
  void list(Frame& frame) {
    if (buffer_.empty()) buffer_.resize(kListingBufferBytes);
    const int fd = frame.fd.get();
    const bool withinLimit = frame.depth + 1 <= shared_.listingDepthLimit;
    const bool entriesAllowed = withinLimit || shared_.past == PastDepthLimit::foldersUnlisted;
    FolderSize own;
    // Links are told apart by the listing alone; the status read the other
    // entries need also shows that the folder can be searched. One that
    // holds only links and folders is tried once on a link, since a link
    // that cannot be examined leaves the measure incomplete.
    bool searched = false;
    std::string someLink;
    for (;;) {
      const ssize_t count = ::getdents64(fd, buffer_.data(), buffer_.size());
      if (count == 0) break;
      if (count < 0) {
        if (errno == EINTR) continue;
        frame.folders.clear();
        size_.complete = false;
        return;
      }
      for (ssize_t offset = 0; offset < count;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer_.data() + offset);
        offset += entry->d_reclen;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        if (!entriesAllowed) {
          // Too deep to hold anything: the folder counts as unseen.
          size_.complete = false;
          return;
        }
        if (entry->d_type == DT_LNK) {
          if (!searched && someLink.empty()) someLink = name;
          continue;
        }
        bool folder = entry->d_type == DT_DIR;
        if (!folder) {
          struct stat status {};
          if (::fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            own.complete = false;
            continue;
          }
          searched = true;
          folder = S_ISDIR(status.st_mode);
          if (!folder) own.bytes = saturatingAdd(own.bytes, allocatedBytes(status));
        }
        if (!folder) continue;
        if (withinLimit) frame.folders.emplace_back(name);
        else own.complete = false;  // too deep to be listed
      }
    }
    if (!searched && !someLink.empty()) {
      struct stat status {};
      if (::fstatat(fd, someLink.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) own.complete = false;
    }
    add(size_, own);
  }

  // The listing named a folder that cannot be opened as one: it may have
  // been replaced by something else since, which is measured as it is now.
  void noLongerAFolder(int folderFd, const std::string& name, int error) {
    struct stat status {};
    if ((error == ENOTDIR || error == ELOOP) &&
        ::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(status.st_mode)) {
      size_.bytes = saturatingAdd(size_.bytes, allocatedBytes(status));
      return;
    }
    size_.complete = false;  // vanished, unreadable, or changing under the walk
  }

  // The folder gives up its descriptor while a deeper one is walked.
  void release(Frame& frame) {
    if (!frame.identityKnown) {
      struct stat status {};
      if (::fstat(frame.fd.get(), &status) != 0) return;  // keeps it, rather than losing the way
      frame.device = status.st_dev;
      frame.inode = status.st_ino;
      frame.identityKnown = true;
    }
    frame.fd.reset();
  }

  void leave() {
    Frame done = std::move(stack_.back());
    stack_.pop_back();
    if (stack_.empty() || stack_.back().fd) return;
    Frame& parent = stack_.back();
    UniqueFd up(::openat(done.fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
    struct stat status {};
    if (up && ::fstat(up.get(), &status) == 0 && status.st_dev == parent.device && status.st_ino == parent.inode) {
      parent.fd = std::move(up);
      return;
    }
    // Moved while it was walked: the rest of the folders above that are not
    // held is not walked.
    size_.complete = false;
    while (!stack_.back().fd) stack_.pop_back();
  }

  Shared& shared_;
  std::vector<Frame> stack_;
  std::vector<char> buffer_;
  FolderSize size_;
};

// A descriptor of our own, so that the listing offset is not shared. "."
// needs the right to search the folder; a folder that may only be listed
// is opened again through the descriptor's own entry in /proc.
UniqueFd reopenFolder(int folderFd) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;
  UniqueFd again(::openat(folderFd, ".", kFlags));
  if (!again && errno == EACCES && folderFd >= 0)
    again.reset(::open(("/proc/self/fd/" + std::to_string(folderFd)).c_str(), kFlags));
  return again;
}

}  // namespace

FolderSize measureFolder(int folderFd, std::size_t listingDepthLimit, PastDepthLimit past) {
  UniqueFd top = reopenFolder(folderFd);
  if (!top) return {0, false};
  Shared shared(listingDepthLimit, past);
  Walker first(shared);
  shared.startWalking();
  first.begin({std::move(top), 0});
  if (first.run(kFoldersBeforeSharing)) return first.result();
  if (!mayRunInParallel()) {
    first.run();
    return first.result();
  }

  // A large tree: the pool's threads join in, and the first walk hands
  // folders to whichever of them waits.
  runInParallel(sharedPoolSize() + 1, [&](std::size_t piece) {
    if (piece == 0) {
      first.run();
      shared.doneWalking();
      shared.merge(first.result());
    }
    Walker walker(shared);
    Task task;
    while (shared.take(task)) {
      walker.begin(std::move(task));
      walker.run();
      shared.doneWalking();
    }
    shared.merge(walker.result());
  });
  return shared.total();
}

std::int64_t allocatedSizeBelow(const std::string& folderPath) {
  const auto opened = openFolder(folderPath);
  return opened ? allocatedSizeBelow(opened->get()) : 0;
}

}  // namespace corvane::platform
