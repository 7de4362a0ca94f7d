/*
 * Runs each plan in two passes: the whole plan is verified first, then its copies are checked
 * again one by one, together with the keep file, and handed to the Trash steps. One Cleanup object
 * serves the whole request, so the keep files of all plans are known before the first plan is
 * verified, and a copy listed twice is caught across plans. The concrete steps judge a path
 * against the Trash rules and then move it through an open descriptor of its folder, not by its
 * path alone.
 */
#include "safety/DuplicateFileTrashing.h"

#include <cerrno>
#include <unordered_set>

#include "platform/fs/HeldEntry.h"
#include "platform/data/PathText.h"
#include "platform/data/Unicode.h"
#include "safety/DuplicateFileDigests.h"
#include "safety/DuplicateFileGuards.h"

namespace corvane::safety::DuplicateFileSafety {

namespace {

// Counted in characters, not bytes; a plan whose hash has another length fails before any of its
// files is read.
constexpr std::size_t kHashLength = 64;

// One request's run over its plans.
class Cleanup {
 public:
  Cleanup(const std::vector<Plan>& plans, const std::string& root, const IsCancelled& isCancelled,
          TrashSteps& steps, const platform::CloudDownloadStatus& downloads)
      : root_(root), isCancelled_(isCancelled), steps_(steps), downloads_(downloads) {
    // Gathered from all plans up front, so a file that one plan keeps cannot be removed by
    // another: if the first plan keeps /a and the second removes /a, the second fails whichever
    // comes first.
    for (const auto& plan : plans) {
      keepPaths_.insert(platform::nfc(plan.keep.path));
      keepIdentities_.insert(identityText(plan.keep.stamp));
    }
  }

  // Every check of a plan before anything of it moves.
  bool verify(const Plan& plan) {
    if (plan.remove.empty() || platform::characterCount(plan.hash) != kHashLength) return false;
    // Each file is read whole in turn: the next one is asked for while the
    // current one is hashed.
    readAheadForDigest(plan.remove.front().path, root_);
    if (!isClear(plan.keep.path) || !matches(plan, plan.keep)) return false;
    for (std::size_t i = 0; i < plan.remove.size(); ++i) {
      const Entry& entry = plan.remove[i];
      const std::string path = platform::nfc(entry.path);
      // The path test catches a keep file under the same name; the identity test catches it under
      // a different one, such as a hard link, where removing the copy would free nothing.
      if (keepPaths_.contains(path) || keepIdentities_.contains(identityText(entry.stamp))) return false;
      // Paths stay in seen_ even when their plan fails later on, so a second plan that names the
      // same copy is refused too.
      if (!seen_.insert(path).second) return false;
      if (!isClear(entry.path)) return false;
      if (i + 1 < plan.remove.size()) readAheadForDigest(plan.remove[i + 1].path, root_);
      if (!matches(plan, entry)) return false;
    }
    return true;
  }

  // Checks one verified entry again, with its keep file, right before it
  // moves, and moves it.
  bool recheckAndMove(const Plan& plan, const Entry& entry) {
    readAheadForDigest(entry.path, root_);
    // The keep file is hashed again for every copy, not once per plan, because a copy may only go
    // while the file that replaces it still has the planned contents.
    if (!isClear(plan.keep.path) || !matches(plan, plan.keep)) return false;
    if (!isClear(entry.path) || !matches(plan, entry)) return false;
    if (!steps_.checkItem(entry.path)) return false;
    // The digests and the Trash checks take time in which either file can change. Comparing the
    // stamps once more narrows that gap without hashing again.
    if (!hasStamp(plan.keep) || !hasStamp(entry)) return false;
    // A cancellation seen here returns false like a failed check, so the caller reports this copy
    // and the ones after it as refused.
    if (isCancelled_() || !isClear(plan.keep.path) || !isClear(entry.path)) return false;
    return steps_.trashItem(entry.path, entry.stamp).ok();
  }

  bool cancelled() const { return isCancelled_(); }

 private:
  bool isClear(const std::string& path) const { return projectStatus(path, root_) == ProjectStatus::clear; }

  // A full digest now equals the plan's hash and the entry's stamp.
  bool matches(const Plan& plan, const Entry& entry) const {
    // A digest that yields no value, for whatever reason, counts as a mismatch.
    const auto now = digestCancellable(entry.path, root_, false, isCancelled_, downloads_);
    return now && now->stamp == entry.stamp && platform::canonicallyEquivalent(now->hash, plan.hash);
  }

  bool hasStamp(const Entry& entry) const {
    const auto now = makeStamp(entry.path, root_);
    return now && *now == entry.stamp;
  }

  // These four are references to the caller's objects, which must outlive the Cleanup;
  // trashVerified keeps it within its own call.
  const std::string& root_;
  const IsCancelled& isCancelled_;
  TrashSteps& steps_;
  const platform::CloudDownloadStatus& downloads_;
  std::unordered_set<std::string> keepPaths_;       // composed
  std::unordered_set<std::string> keepIdentities_;  // "<device>:<inode>"
  std::unordered_set<std::string> seen_;            // composed remove paths met so far
};

// A file that was changed or replaced is reported like a missing one, since what was verified is
// no longer found under that name.
platform::FileError notTheVerifiedFile(const std::string& path) { return platform::fileWriteError(ENOENT, path); }

// The location refusal of the path as written or of where it really is.
std::optional<TrashSafety::Refusal> locationRefusal(const std::string& path, const std::string& location,
                                                    const TrashSafety::Environment& environment) {
  if (auto refusal = TrashSafety::locationRefusal(path, environment)) return refusal;
  // An empty location gives nothing more to judge, and one equivalent to the path was judged by
  // the call above.
  if (location.empty() || platform::canonicallyEquivalent(location, path)) return std::nullopt;
  return TrashSafety::locationRefusal(location, environment);
}

}  // namespace

Result trashVerified(const std::vector<Plan>& plans, const std::string& root, bool validateOnly,
                     const IsCancelled& isCancelled, TrashSteps& steps,
                     const platform::CloudDownloadStatus& downloads) {
  Result result;
  Cleanup cleanup(plans, root, isCancelled, steps, downloads);
  auto refuseFrom = [&](const Plan& plan, std::size_t first) {
    for (std::size_t i = first; i < plan.remove.size(); ++i) result.refusedPaths.push_back(plan.remove[i].path);
  };
  for (const auto& plan : plans) {
    // A cancelled run still returns what was done so far; plans not yet reached appear in neither
    // list.
    if (cleanup.cancelled()) return result;
    if (!cleanup.verify(plan)) {
      // Verification is all or nothing: one bad copy refuses every copy of the plan.
      refuseFrom(plan, 0);
      continue;
    }
    if (validateOnly) continue;
    for (std::size_t i = 0; i < plan.remove.size(); ++i) {
      if (cleanup.cancelled()) break;  // neither moved nor refused
      if (!cleanup.recheckAndMove(plan, plan.remove[i])) {
        // Copies moved earlier stay reported as moved. With three copies of which the second
        // fails, the first is in deletedPaths and the second and third are in refusedPaths.
        refuseFrom(plan, i);
        break;
      }
      result.deletedPaths.push_back(plan.remove[i].path);
    }
  }
  return result;
}

platform::Status CheckedTrashSteps::checkItem(const std::string& path) { return checkTrashSafety(path, environment_); }

platform::Status CheckedTrashSteps::trashItem(const std::string& path, const Stamp& verified) {
  return trashItemCheckingTrashSafety(path, root_, verified, environment_, trash_);
}

platform::Status checkTrashSafety(const std::string& path, const TrashSafety::Environment& environment) {
  if (auto refusal = TrashSafety::locationRefusal(path, environment)) return TrashSafety::makeError(*refusal);
  if (auto refusal = TrashSafety::blockingItem(path, environment)) return TrashSafety::makeError(*refusal);
  return {};
}

platform::Status trashItemCheckingTrashSafety(const std::string& path, const std::string& root, const Stamp& verified,
                                              const TrashSafety::Environment& environment, platform::Trash& trash) {
  if (auto safe = checkTrashSafety(path, environment); !safe) return safe;

  auto held = openVerifiedParent(path, root);
  if (!held) return notTheVerifiedFile(path);
  const int folder = held->folder.get();
  // Links are not followed, so a link put in the file's place shows up as a link and fails the
  // regular-file test.
  const auto status = platform::statEntry(folder, held->name, platform::FollowLinks::no);
  if (!status || !status->isRegular() || stampOf(*status) != verified) return notTheVerifiedFile(path);

  // Asks where the open folder really is, because the rules may allow the path as written and
  // still protect the place it leads to.
  const auto folderPath = platform::descriptorPath(folder);
  if (!folderPath) return notTheVerifiedFile(path);
  const std::string location = platform::appendingPathComponent(*folderPath, held->name);
  if (auto refusal = locationRefusal(path, location, environment)) return TrashSafety::makeError(*refusal);
  if (auto refusal = TrashSafety::blockingItemAt(folder, held->name, TrashSafety::standardizedPath(path),
                                                 *status, environment))
    return TrashSafety::makeError(*refusal);
  return trash.moveToTrash(folder, held->name, path, *status, platform::TrashMatch::sameContents);
}

}  // namespace corvane::safety::DuplicateFileSafety
