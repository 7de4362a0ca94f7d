// Finding duplicate candidates: every regular file of 1 MiB to 5 GiB below
// the home folder (or given folders in it) outside hidden, skipped, package
// and project folders, with counters of what was seen and left out. No file
// contents are read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "safety/DuplicateFileRecords.h"

namespace corvane::safety::DuplicateFileSafety {

// At most this many candidates come from one start folder.
inline constexpr std::int64_t kCandidatesPerStart = 50'000;

using IsCancelled = std::function<bool()>;
using WillScanRoot = std::function<void(const std::string& start)>;

// Always false: the cancellation the commands pass.
bool neverCancelled();

// Walks the given roots (each resolved within `root`), or without roots the
// entries of the root itself, in ascending order; files come in a fixed
// order within each start (names in byte order, folders entered where they
// stand). Never fails: every failure is counted in the summary.
//
// With parallelStarts, start folders of which none lies inside another are
// walked at the same time on the shared pool, and the answer is the one a
// walk of one start after the other gives; willScanRoot and isCancelled may
// then be called from several threads at once.
Discovery discover(const std::optional<std::vector<std::string>>& roots, const std::string& root,
                   const IsCancelled& isCancelled, const WillScanRoot& willScanRoot, bool parallelStarts = false);

}  // namespace corvane::safety::DuplicateFileSafety
