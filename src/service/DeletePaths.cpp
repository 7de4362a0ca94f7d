// Deleting and trashing paths: every path judged by the deletion rules
// right before it is touched, and acted on through its held folder.
#include <cerrno>
#include <vector>

#include "platform/walk/DirectoryStream.h"
#include "platform/walk/FolderSize.h"
#include "platform/fs/HeldEntry.h"
#include "platform/data/PathText.h"
#include "platform/runtime/ProcessLog.h"
#include "platform/user/HomeFolders.h"
#include "platform/walk/TreeRemoval.h"
#include "platform/data/Unicode.h"
#include "safety/DeletionSafety.h"
#include "safety/TrashSafety.h"
#include "service/DeletionWork.h"
#include "service/RealHomeDirectory.h"
#include "service/DeletionService.h"

namespace corvane::service {

namespace {

namespace DeletionSafety = safety::DeletionSafety;
namespace TrashSafety = safety::TrashSafety;
using platform::EntryStatus;
using platform::FileError;

// What became of one path of the request.
struct Outcome {
  // A skipped path appears neither among the deleted paths nor among the errors.
  enum class Kind { deleted, failed, skipped } kind;
  std::int64_t freed = 0;
  std::string error;  // the whole text for a failed path
};

Outcome failedWith(const std::string& path, const std::string& text) {
  return {Outcome::Kind::failed, 0, path + ": " + text};
}

// "<path>: <description> [<domain>:<code>]": a refusal of the rules already
// ends with its tag and keeps it alone.
std::string failureText(const FileError& error) {
  if (TrashSafety::isRefusalError(error) || error.domain == DeletionSafety::kDomain)
    return platform::repairUtf8(error.description);
  return platform::repairUtf8(error.taggedDescription());
}

// Takes one path at a time through a fixed order: hold, judge, look, act. The rules see the path
// before its existence is reported, so a protected path is refused even when nothing is there. One
// instance serves a whole request, and its members carry no state from one path to the next except
// through the shared work_.
class PathDeletion {
 public:
  PathDeletion(detail::DeletionWork& work, bool moveToTrash, bool clear, const DeletionService::LocationJudge& judge)
      : work_(work), moveToTrash_(moveToTrash), clear_(clear), judge_(judge) {}

  // `preHeld`: the entry a guard held for the path; none: held here.
  Outcome run(const std::string& path, platform::HeldEntryResult* preHeld) {
    // The folder the act goes through, held before anything is judged;
    // holding reads and changes nothing.
    auto held = preHeld ? std::move(*preHeld) : platform::holdEntry(path);
    // Stays empty when the path could not be held or a guard's entry can no longer be located; the
    // rules then judge the received path alone.
    std::optional<std::string> location;
    if (held) {
      // Held by a guard a while ago: judged by where it is now.
      location = preHeld ? platform::currentLocation(*held) : std::optional<std::string>(held->location);
      // Later steps, the judge and the trash rules among them, read held->location, so it must be
      // brought up to date before they run.
      if (location) held->location = *location;
    }

    // 1. The deletion rules on the path as received and on where the held
    // entry really is: a folder swapped for a link, or a ".." after a link,
    // cannot move the act elsewhere. Either refused means refused.
    if (auto refused = refusal(path, location)) return *refused;

    // 2. Existence (a final link followed), on the held folder.
    if (!held) return held.error() == EINVAL ? failedWith(path, writeError(EINVAL, path)) : missing(path);
    // Reached when a guard's entry is still held but its present place is unknown; nothing is
    // acted on without a judged location.
    if (!location) return missing(path);
    // Because the link is followed, a link whose target is gone counts as missing and is left in
    // place.
    const auto followed = platform::statEntry(held->folder.get(), held->name, platform::FollowLinks::yes);
    if (!followed) return missing(path);
    // An empty judge adds no rule. A given one sees both the received path and the present
    // location, and its text becomes the failure.
    if (judge_) {
      if (auto refused = judge_(path, held->location)) return failedWith(path, *refused);
    }

    // 3. A link is never cleared.
    const auto own = platform::statEntry(held->folder.get(), held->name, platform::FollowLinks::no);
    // Read again without following, because the act works on the entry itself. This status goes
    // along to the act, so that opening or removing can be tied to the entry examined here.
    if (!own) return missing(path);
    const EntryStatus& status = *own;
    // Clearing through a link would empty the folder it points to, which may lie anywhere.
    if (clear_ && status.isSymlink()) {
      platform::processLog("deletePaths: not clearing symbolic link " + path);
      return failedWith(path, "is a symbolic link, contents not cleared [CorvaneHelper.Delete:1007]");
    }

    // 4. Kind and size. A link is acted on itself, so it counts its own size.
    const bool isFolder = status.isDirectory();
    // Measured before the act, as nothing may be left to measure afterwards.
    const std::int64_t size = isFolder ? detail::sizeBelow(held->folder.get(), held->name, status)
                                       : static_cast<std::int64_t>(status.size);

    // 5. The act.
    return act(path, *held, status, isFolder, size);
  }

 private:
  static std::string writeError(int error, const std::string& path) {
    return failureText(platform::fileWriteError(error, path));
  }

  std::optional<Outcome> refusal(const std::string& path, const std::optional<std::string>& location) {
    // Without the user's home folder no rule can tell a protected folder:
    // refused as a permission failure, before anything is acted on.
    if (!work_.realHome()) return failedWith(path, writeError(EACCES, path));
    // Takes the text as received and the real location together, so neither can hide a protected
    // folder behind the other.
    const auto verdict = DeletionSafety::verdict(path, location, *work_.realHome());
    if (verdict == DeletionSafety::Verdict::allowed) return std::nullopt;
    platform::processLog("deletePaths refused " + path);
    return failedWith(path, DeletionSafety::makeError(verdict).description);
  }

  // A missing application is a failure and makes the whole result not ok, in any letter case of
  // ".app". Other missing paths are skipped and leave the result ok.
  Outcome missing(const std::string& path) {
    if (platform::lowercased(path).ends_with(".app"))
      return failedWith(path, "not found [CorvaneHelper.Delete:1005]");
    platform::processLog("deletePaths skip missing: " + path);
    return {Outcome::Kind::skipped, 0, {}};
  }

  // Chooses between clearing a folder, moving to the trash and removing. Clearing applies to
  // folders alone: with clear_ set, a plain file falls through and is itself trashed or removed.
  // Branches that learn the freed size from the work return their own failures at once; the others
  // leave their answer in `done`, which is checked at the end.
  Outcome act(const std::string& path, const platform::HeldEntry& held, const EntryStatus& status,
              bool isFolder, std::int64_t size) {
    platform::Status done;
    std::int64_t freed = size;
    if (clear_ && isFolder) {
      auto folder = platform::openFolderAt(held.folder.get(), held.name, status);
      if (!folder) {
        // An unlistable folder has nothing to clear; one that changed fails.
        if (folder.error() != EACCES && folder.error() != EPERM)
          return failed(path, held, platform::fileWriteError(folder.error() == ESTALE ? ENOENT : folder.error(), path));
        return {Outcome::Kind::deleted, 0, {}};
      }
      // With moveToTrash_ set, the contents go to the trash where the trash rules have nothing
      // against the location; otherwise they are removed in place.
      if (moveToTrash_ && !TrashSafety::heldLocationRefusal(path, held.location, work_.trashEnvironment())) {
        auto trashed = work_.trashContents(folder->get(), status, path, held.location);
        if (!trashed) return failed(path, held, trashed.error());
        // Replaces the size measured earlier with what trashContents reports.
        freed = *trashed;
      } else {
        done = work_.removeContents(folder->get(), status, path);
        // The difference between before and after, so items that remain are not counted: 500 bytes
        // before and 120 left give 380. A folder that grew meanwhile gives 0, not a negative
        // number.
        freed = std::max<std::int64_t>(0, size - platform::allocatedSizeBelow(folder->get()));
      }
    } else if (moveToTrash_) {
      const auto refusal = TrashSafety::heldLocationRefusal(path, held.location, work_.trashEnvironment());
      // An entry in a system-managed location is handed to removeItem instead of the trash; any
      // other refusal becomes the path's error.
      if (refusal && refusal->kind == TrashSafety::Refusal::Kind::systemManagedLocation) {
        auto removed = work_.removeItem(held, status, path, isFolder, size);
        if (!removed) return failed(path, held, removed.error());
        freed = *removed;
      } else if (refusal) {
        done = TrashSafety::makeError(*refusal);
      } else {
        // `freed` keeps the measured size here, although the data has only moved to the trash.
        done = work_.moveToTrash(held, status, path);
      }
    } else {
      // The trash rules are asked here just to recognise a folder in a system-managed location,
      // which goes through removeItem. Everything else is removed directly through its held
      // folder.
      const auto refusal = TrashSafety::heldLocationRefusal(path, held.location, work_.trashEnvironment());
      if (isFolder && refusal && refusal->kind == TrashSafety::Refusal::Kind::systemManagedLocation) {
        auto removed = work_.removeItem(held, status, path, true, size);
        if (!removed) return failed(path, held, removed.error());
        freed = *removed;
      } else {
        done = platform::removeEntry(held.folder.get(), held.name, path, status);
      }
    }
    if (!done) return failed(path, held, done.error());
    return {Outcome::Kind::deleted, freed, {}};
  }

  Outcome failed(const std::string& path, const platform::HeldEntry& held, const FileError& error) {
    // Replaces the system's error text when the cause is an application owned by root, so the
    // message tells the user why the move failed.
    if (detail::isRootOwnedApplicationError(path, held, error, moveToTrash_))
      return failedWith(path, platform::repairUtf8(platform::lastPathComponent(path)) +
                                  " is installed with administrator rights (owner root) "
                                  "[CorvaneHelper.Delete:1006]");
    return failedWith(path, failureText(error));
  }

  detail::DeletionWork& work_;
  bool moveToTrash_;
  bool clear_;
  // Kept by reference, so the judge must outlive this object. The empty one that deletePaths
  // passes lives until deleteEach returns.
  const DeletionService::LocationJudge& judge_;
};

// Runs the deletion of each path in request order; `held` gives the entries a
// guard held, one per path, or is empty.
DeletionResult deleteEach(const DeletionService::Environment& environment, const std::vector<std::string>& paths,
                          std::vector<platform::HeldEntryResult>* held, bool moveToTrash, bool clear,
                          const DeletionService::LocationJudge& judge, const platform::HomeFolders& homes) {
  // Shared by all paths of the request, so they are judged against the same home folders.
  detail::DeletionWork work(environment, homes);
  if (!work.realHome() && !paths.empty())
    platform::ignoreResult(establishedHome(work.homes()), "asked only for its log line, which says why, once");
  // Built even without a home folder: each path still runs and is refused there, so the result
  // names them one by one.
  PathDeletion deletion(work, moveToTrash, clear, judge);
  DeletionResult result;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto& path = paths[i];
    // run moves the entry out of `held`, so an entry serves once. Entries and paths are matched by
    // index, which needs at least as many entries as paths.
    Outcome outcome = deletion.run(path, held ? &(*held)[i] : nullptr);
    switch (outcome.kind) {
      case Outcome::Kind::deleted:
        result.deletedPaths.push_back(path);
        result.freedSpace += outcome.freed;
        break;
      case Outcome::Kind::failed:
        result.errors.push_back(std::move(outcome.error));
        break;
      case Outcome::Kind::skipped:
        break;
    }
  }
  // An empty request, or one whose paths were all skipped, is ok.
  result.ok = result.errors.empty();
  return result;
}

}  // namespace

// Uses the environment's home folders and no extra judge; the overload below takes both from the
// request.
DeletionResult DeletionService::deletePaths(const std::vector<std::string>& paths, bool moveToTrash,
                                          bool clearDirectoryContents) {
  return deleteEach(environment_, paths, nullptr, moveToTrash, clearDirectoryContents, {}, *environment_.homes);
}

DeletionResult DeletionService::deletePaths(const std::vector<std::string>& paths, bool moveToTrash,
                                          bool clearDirectoryContents, const LocationJudge& judge,
                                          const platform::HomeFolders& requestHomes) {
  return deleteEach(environment_, paths, nullptr, moveToTrash, clearDirectoryContents, judge, requestHomes);
}

// Missing entries are filled up with ENOENT rather than held anew: with three paths and one entry,
// the second and third end as missing, unless the rules refuse them first. A path its guard did
// not hold is therefore never acted on.
DeletionResult DeletionService::deleteHeldPaths(const std::vector<std::string>& paths,
                                              std::vector<platform::HeldEntryResult> held, bool moveToTrash,
                                              bool clearDirectoryContents, const LocationJudge& judge,
                                              const platform::HomeFolders& requestHomes) {
  while (held.size() < paths.size()) held.emplace_back(ENOENT);
  return deleteEach(environment_, paths, &held, moveToTrash, clearDirectoryContents, judge, requestHomes);
}

platform::Result<std::int64_t> DeletionService::trashDirectoryContents(const std::string& folder) {
  detail::DeletionWork work(environment_);
  auto held = platform::holdEntry(folder);
  const std::string location = held ? held->location : std::string();
  // Asked before existence is looked at, with an empty location when holding failed, so a refused
  // folder gives its error even if it is absent.
  if (auto refusal = TrashSafety::heldLocationRefusal(folder, location, work.trashEnvironment()))
    return TrashSafety::makeError(*refusal);
  if (!held) return std::int64_t{0};
  const auto status = platform::statEntry(held->folder.get(), held->name, platform::FollowLinks::no);
  // The link is not followed, so a link to a folder counts as no folder and its target keeps its
  // contents. Like a missing or unopenable folder, it yields 0 bytes and no error.
  if (!status || !status->isDirectory()) return std::int64_t{0};
  auto opened = platform::openFolderAt(held->folder.get(), held->name, *status);
  if (!opened) return std::int64_t{0};
  return work.trashContents(opened->get(), *status, folder, location);
}

// Succeeds without doing anything when the folder is missing, is a link or another kind of entry,
// or cannot be opened; errors come from the removal itself.
platform::Status DeletionService::removeDirectoryContents(const std::string& folder) {
  detail::DeletionWork work(environment_);
  auto held = platform::holdEntry(folder);
  if (!held) return {};
  const auto status = platform::statEntry(held->folder.get(), held->name, platform::FollowLinks::no);
  if (!status || !status->isDirectory()) return {};
  auto opened = platform::openFolderAt(held->folder.get(), held->name, *status);
  if (!opened) return {};
  return work.removeContents(opened->get(), *status, folder);
}

// Unlike the two functions above, a path that cannot be held or examined is an error here. The
// kind is taken from the caller's isFolder, and the size is passed as 0 because the freed amount
// is discarded.
platform::Status DeletionService::removeItem(const std::string& path, bool isFolder) {
  detail::DeletionWork work(environment_);
  auto held = platform::holdEntry(path);
  if (!held) return platform::fileWriteError(held.error(), path);
  const auto status = platform::statEntry(held->folder.get(), held->name, platform::FollowLinks::no);
  if (!status) return platform::fileWriteError(status.error(), path);
  if (auto removed = work.removeItem(*held, *status, path, isFolder, 0); !removed)
    return std::move(removed).error();
  return {};
}

bool DeletionService::isRootOwnedApplicationError(const std::string& path, const FileError& error,
                                                bool moveToTrash) const {
  // Answers before the path is held, so permanent removal costs no file access here.
  if (!moveToTrash) return false;
  // Held anew because the caller supplies just the path text; if that fails, the answer is false.
  const auto held = platform::holdEntry(path);
  return held && detail::isRootOwnedApplicationError(path, *held, error, moveToTrash);
}

platform::Status DeletionService::quitAppBeforeDelete(const std::string& path) {
  return ApplicationQuitter(*environment_.runningApplications, *environment_.sleeper).quitBeforeDelete(path);
}

}  // namespace corvane::service
