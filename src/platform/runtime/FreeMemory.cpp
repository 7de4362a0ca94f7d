#include "platform/runtime/FreeMemory.h"

#include <malloc.h>

#include <atomic>

namespace corvane::platform {

void returnFreeMemory() {
  // Callers that come while a trim runs are not turned away: what they
  // freed may lie in an arena the running trim has already passed, so it
  // trims once more for them when it is done.
  static std::atomic<unsigned> asked{0};
  if (asked.fetch_add(1) != 0) return;
  unsigned seen = 1;
  do {
    ::malloc_trim(0);
  } while (!asked.compare_exchange_strong(seen, 0));
}

void boundAllocatorArenas(int arenas) { ::mallopt(M_ARENA_MAX, arenas); }

void mapLargeBlocksApart(int bytes) { ::mallopt(M_MMAP_THRESHOLD, bytes); }

}  // namespace corvane::platform
