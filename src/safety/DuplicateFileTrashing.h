// Verified trashing of duplicates: each plan names a file to keep and copies
// of it to move to the Trash. Every file is verified again from scratch
// (place, project status, full digest, stamp) before any file of the plan
// moves, and once more right before each move. Nothing is ever deleted.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/Result.h"
#include "platform/fs/CloudDownloadStatus.h"
#include "platform/fs/FileError.h"
#include "platform/trash/Trash.h"
#include "safety/DuplicateFileDiscovery.h"
#include "safety/DuplicateFileRecords.h"
#include "safety/TrashSafety.h"

namespace corvane::safety::DuplicateFileSafety {

// The two steps of a cleanup that reach the Trash, asked in the order the
// cleanup verifies: the Trash checks of a path, then, after the last checks
// of the file, its move. A refusal of either leaves the path refused.
class TrashSteps {
 public:
  virtual ~TrashSteps() = default;
  // The Trash checks of one path; an error refuses it.
  virtual platform::Status checkItem(const std::string& path) = 0;
  // Moves the path, which was verified under the stamp, to the Trash; an
  // error leaves it (or, when it cannot be put back, its stand-in) refused.
  virtual platform::Status trashItem(const std::string& path, const Stamp& verified) = 0;
};

// The steps of the duplicate command: checkTrashSafety, then
// trashItemCheckingTrashSafety below the root into the Trash, both against
// one request's Trash rules. The Trash outlives the steps.
class CheckedTrashSteps final : public TrashSteps {
 public:
  CheckedTrashSteps(std::string root, TrashSafety::Environment environment, platform::Trash& trash)
      : root_(std::move(root)), environment_(std::move(environment)), trash_(trash) {}
  platform::Status checkItem(const std::string& path) override;
  platform::Status trashItem(const std::string& path, const Stamp& verified) override;

 private:
  std::string root_;
  TrashSafety::Environment environment_;
  platform::Trash& trash_;
};

// Carries out the plans one after another and reports every remove path
// either moved or refused; with validateOnly nothing moves and only the
// paths of plans that fail verification are reported. Every digest asks
// `downloads` first.
Result trashVerified(const std::vector<Plan>& plans, const std::string& root, bool validateOnly,
                     const IsCancelled& isCancelled, TrashSteps& steps,
                     const platform::CloudDownloadStatus& downloads = platform::systemCloudDownloadStatus());

// The location refusal, then the blocking item, of the path as written.
platform::Status checkTrashSafety(const std::string& path, const TrashSafety::Environment& environment);

// The Trash checks of checkTrashSafety, then the move: the file is held
// through its folder reached from the root without links, must still carry
// the verified stamp, its real location is judged as well, and it goes to
// the Trash through that folder; what arrives there must still be the same
// file with the same length and modification time.
platform::Status trashItemCheckingTrashSafety(const std::string& path, const std::string& root, const Stamp& verified,
                                              const TrashSafety::Environment& environment, platform::Trash& trash);

}  // namespace corvane::safety::DuplicateFileSafety
