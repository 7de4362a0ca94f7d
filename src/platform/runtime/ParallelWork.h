// Work split into numbered pieces and run on one bounded pool of threads
// shared by every caller in the process, the calling thread included.
#pragma once

#include <cstddef>
#include <functional>

namespace corvane::platform {

// Runs work(0) ... work(count - 1), each exactly once, in no fixed order and
// possibly at the same time, and returns when all have finished. The
// calling thread takes pieces too, so the call makes progress even while
// the shared pool is busy with other callers' pieces.
void runInParallel(std::size_t count, const std::function<void(std::size_t)>& work);

// The number of pool threads (the calling thread not counted).
std::size_t sharedPoolSize();

}  // namespace corvane::platform
