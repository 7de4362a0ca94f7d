// Verified trashing of duplicates: each plan names a file to keep and copies
// of it to move to the Trash. Every file is verified again from scratch
// (place, project status, full digest, stamp) before any file of the plan
// moves, and once more right before each move. Nothing is ever deleted.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Result.h"
#include "platform/fs/FileError.h"
#include "platform/trash/Trash.h"
#include "safety/DuplicateFileDiscovery.h"
#include "safety/DuplicateFileRecords.h"
#include "safety/TrashSafety.h"

namespace corvane::safety::DuplicateFileSafety {

// The Trash checks of one path; an error refuses it.
using CheckItem = std::function<platform::Status(const std::string& path)>;
// Moves the path, which was verified under the stamp, to the Trash; an error
// leaves it (or, when it cannot be put back, its stand-in) refused.
using TrashItem = std::function<platform::Status(const std::string& path, const Stamp& verified)>;

// Carries out the plans one after another and reports every remove path
// either moved or refused; with validateOnly nothing moves and only the
// paths of plans that fail verification are reported.
Result trashVerified(const std::vector<Plan>& plans, const std::string& root, bool validateOnly,
                     const IsCancelled& isCancelled, const CheckItem& checkItem, const TrashItem& trashItem);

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
