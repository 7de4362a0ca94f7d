#include "safety/DuplicateFileDiscovery.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "platform/walk/DirectoryStream.h"
#include "platform/fs/NoFollowOpen.h"
#include "platform/apps/Packages.h"
#include "platform/runtime/ParallelWork.h"
#include "platform/data/Unicode.h"
#include "safety/DuplicateFileGuards.h"

namespace corvane::safety::DuplicateFileSafety {

namespace {

using Listing = std::vector<platform::DirectoryStream::Entry>;

// A walk keeps the descriptors of this many folder levels; deeper down it
// lets go of the highest ones and finds them again through "..", so that
// depth is bounded by memory rather than by the open-file limit.
constexpr std::size_t kHeldFolderLevels = 32;

// What survives from one start to the next in a walk of one start after the
// other: the files already counted and the folders already judged.
struct SharedState {
  std::unordered_set<std::string> seen;  // composed paths
  std::unordered_map<std::string, ProjectStatus> statusCache;
};

struct StartOutcome {
  std::vector<Candidate> files;
  Summary summary;  // this start's share of the counters
  bool cancelled = false;
};

void addTo(Discovery& result, StartOutcome&& outcome) {
  auto& files = result.files;
  files.insert(files.end(), std::make_move_iterator(outcome.files.begin()),
               std::make_move_iterator(outcome.files.end()));
  auto& sum = result.summary;
  const auto& part = outcome.summary;
  sum.inspected += part.inspected;
  sum.sizeExcluded += part.sizeExcluded;
  sum.tooLarge += part.tooLarge;
  sum.unreadable += part.unreadable;
  sum.unverifiedProject += part.unverifiedProject;
  sum.truncated = sum.truncated || part.truncated;
}

void sortByName(Listing& entries) {
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
}

// The walk of one start folder.
class StartWalk {
 public:
  StartWalk(const std::string& resolvedRoot, const IsCancelled& isCancelled, const WillScanRoot& willScanRoot,
            SharedState& state, StartOutcome& out)
      : resolvedRoot_(resolvedRoot), isCancelled_(isCancelled), willScanRoot_(willScanRoot), state_(state),
        out_(out), counters_(out.summary) {}

  void run(const std::string& start) {
    if (!start.starts_with(resolvedRoot_ + "/") || !isSafeAbsolutePath(start)) return;
    const auto components = relativeComponents(start, resolvedRoot_);
    if (components.empty() || std::any_of(components.begin(), components.end(), isRefusedComponent)) return;

    // The start's own status, read in its folder reached without links.
    auto parent = openFolderChain(resolvedRoot_, components, components.size() - 1);
    if (!parent) return countUnreadable();
    const std::string& name = components.back();
    const auto status = platform::statEntry(parent->get(), name, platform::FollowLinks::no);
    if (!status) return countUnreadable();
    if (!status->isDirectory()) return;  // a link is not a folder here
    auto opened = platform::openFolderAt(parent->get(), name, *status);
    if (!opened) return countUnreadable();
    const auto own = platform::statEntry(opened->get(), "", platform::FollowLinks::no);
    if (!own) return countUnreadable();
    if (platform::isPackageFolderName(name)) return;

    const ProjectStatus project =
        cachedStatus(start, [&] { return projectStatus(start + "/candidate", resolvedRoot_); });
    if (project == ProjectStatus::unknown) ++counters_.unverifiedProject;
    if (project != ProjectStatus::clear) return;

    willScanRoot_(start);
    Listing entries;
    if (!list(opened->get(), entries)) return countUnreadable();
    stack_.push_back({std::move(*opened), *own, start, std::move(entries), 0});
    walk();
  }

 private:
  struct Frame {
    platform::UniqueFd fd;  // let go of while deeper levels are walked
    platform::EntryStatus status;
    std::string path;
    Listing entries;
    std::size_t next = 0;
  };

  void countUnreadable() { ++counters_.unreadable; }

  template <class Compute>
  ProjectStatus cachedStatus(const std::string& folder, Compute compute) {
    if (auto at = state_.statusCache.find(folder); at != state_.statusCache.end()) return at->second;
    const ProjectStatus status = compute();
    state_.statusCache[folder] = status;
    return status;
  }

  static bool list(int folderFd, Listing& entries) {
    auto listing = platform::listAgain(folderFd);
    while (!listing.error()) {
      auto entry = listing.next();
      if (!entry) break;
      entries.push_back(std::move(*entry));
    }
    if (listing.error()) return false;
    sortByName(entries);
    return true;
  }

  void walk() {
    while (!stack_.empty()) {
      Frame& frame = stack_.back();
      if (frame.next == frame.entries.size()) {
        leaveFolder();
        continue;
      }
      const std::string& name = frame.entries[frame.next++].name;
      if (name.starts_with('.')) continue;  // hidden items are not enumerated
      if (isCancelled_()) {
        out_.cancelled = true;
        return;
      }
      const auto status = platform::statEntry(frame.fd.get(), name, platform::FollowLinks::no);
      if (!status) {
        countUnreadable();
        continue;
      }
      const auto& entry = *status;
      if (entry.isSymlink()) continue;  // never followed, never listed
      if (entry.isDirectory()) {
        enterFolder(frame, name, entry);
      } else if (entry.isRegular()) {
        if (!countFile(frame.path + "/" + name, entry.size)) return;  // truncated
      }
    }
  }

  void enterFolder(Frame& frame, const std::string& name, const platform::EntryStatus& status) {
    if (isSkippedFolderName(name) || hasPackageSuffix(name) || platform::isPackageFolderName(name)) return;
    std::string path = frame.path + "/" + name;
    Listing entries;
    platform::UniqueFd fd;
    ProjectStatus project;
    if (auto at = state_.statusCache.find(path); at != state_.statusCache.end()) {
      project = at->second;
      if (project == ProjectStatus::clear) {
        // Judged under an earlier start: only its contents are read again.
        auto opened = platform::openFolderAt(frame.fd.get(), name, status);
        if (!opened || !list(opened->get(), entries)) return countUnreadable();
        fd = std::move(*opened);
      }
    } else {
      // Its parents are clear (the walk is inside them), so the folder's own
      // markers decide.
      auto opened = platform::openFolderAt(frame.fd.get(), name, status);
      project = opened ? folderProjectStatus(opened->get(), &entries) : ProjectStatus::unknown;
      state_.statusCache.emplace(path, project);
      if (opened) fd = std::move(*opened);
      sortByName(entries);
    }
    if (project == ProjectStatus::unknown) ++counters_.unverifiedProject;
    if (project != ProjectStatus::clear) return;
    // `frame` is not used past this point: the push may move it.
    stack_.push_back({std::move(fd), status, std::move(path), std::move(entries), 0});
    if (stack_.size() > kHeldFolderLevels) stack_[stack_.size() - kHeldFolderLevels - 1].fd.reset();
  }

  void leaveFolder() {
    Frame done = std::move(stack_.back());
    stack_.pop_back();
    if (stack_.empty() || stack_.back().fd) return;
    auto parent = platform::openParentFolder(done.fd.get(), stack_.back().status);
    if (parent) {
      stack_.back().fd = std::move(*parent);
      return;
    }
    // The folder moved away while its contents were walked: what is left of
    // the folders above it cannot be reached again.
    while (!stack_.empty() && !stack_.back().fd) {
      countUnreadable();
      stack_.pop_back();
    }
  }

  // Counts a regular file; false when the start reached its limit.
  bool countFile(std::string path, std::uint64_t size) {
    if (!state_.seen.insert(platform::nfc(path)).second) return true;
    ++counters_.inspected;
    if (size < static_cast<std::uint64_t>(kSmallestFileSize)) {
      ++counters_.sizeExcluded;
    } else if (size > static_cast<std::uint64_t>(kLargestFileSize)) {
      ++counters_.sizeExcluded;
      ++counters_.tooLarge;
    } else if (++candidates_ > kCandidatesPerStart) {
      counters_.truncated = true;
      return false;
    } else {
      out_.files.push_back({std::move(path), static_cast<std::int64_t>(size)});
    }
    return true;
  }

  const std::string& resolvedRoot_;
  const IsCancelled& isCancelled_;
  const WillScanRoot& willScanRoot_;
  SharedState& state_;
  StartOutcome& out_;
  Summary& counters_;
  std::vector<Frame> stack_;
  std::int64_t candidates_ = 0;
};

// No start equal to another or inside another (as composed texts), so no
// file and no folder can be reached from two of them.
bool startsAreApart(const std::vector<std::string>& starts) {
  std::unordered_set<std::string> composed;
  for (const auto& start : starts)
    if (!composed.insert(platform::nfc(start)).second) return false;
  for (const auto& text : composed) {
    for (std::size_t slash = text.find('/', 1); slash != std::string::npos; slash = text.find('/', slash + 1))
      if (composed.contains(text.substr(0, slash))) return false;
  }
  return true;
}

}  // namespace

bool neverCancelled() { return false; }

Discovery discover(const std::optional<std::vector<std::string>>& roots, const std::string& root,
                   const IsCancelled& isCancelled, const WillScanRoot& willScanRoot, bool parallelStarts) {
  Discovery result;
  auto resolved = resolveWithinRoot(root + "/candidate", root);
  if (!resolved) {
    result.summary.unreadable = 1;
    return result;
  }
  const std::string resolvedRoot = resolved->root;

  std::vector<std::string> starts;
  if (roots) {
    for (const auto& given : *roots) {
      auto start = resolveWithinRoot(given, root);
      if (!start) {
        ++result.summary.unreadable;
        continue;
      }
      starts.push_back(std::move(start->path));
    }
  } else {
    auto folder = platform::openFolderNoFollow(platform::kWorkingFolder, resolvedRoot);
    platform::DirectoryStream listing(folder ? std::move(*folder) : platform::UniqueFd());
    while (!listing.error()) {
      auto entry = listing.next();
      if (!entry) break;
      if (entry->name.starts_with('.') || isSkippedFolderName(entry->name)) continue;
      starts.push_back(resolvedRoot + "/" + entry->name);
    }
    if (listing.error()) {
      result.summary.unreadable = 1;
      result.files.clear();
      return result;
    }
  }
  std::stable_sort(starts.begin(), starts.end(),
                   [](const std::string& a, const std::string& b) { return platform::canonicalCompare(a, b) < 0; });

  if (parallelStarts && starts.size() > 1 && startsAreApart(starts)) {
    struct Slot {
      StartOutcome outcome;
      bool started = false;
    };
    std::vector<Slot> slots(starts.size());
    platform::runInParallel(starts.size(), [&](std::size_t i) {
      if (isCancelled()) return;
      slots[i].started = true;
      SharedState own;
      StartWalk(resolvedRoot, isCancelled, willScanRoot, own, slots[i].outcome).run(starts[i]);
    });
    for (auto& slot : slots) {
      if (!slot.started) break;
      const bool cancelled = slot.outcome.cancelled;
      addTo(result, std::move(slot.outcome));
      if (cancelled) break;
    }
    return result;
  }

  SharedState shared;
  for (const auto& start : starts) {
    if (isCancelled()) break;
    StartOutcome outcome;
    StartWalk(resolvedRoot, isCancelled, willScanRoot, shared, outcome).run(start);
    addTo(result, std::move(outcome));
  }
  return result;
}

}  // namespace corvane::safety::DuplicateFileSafety
