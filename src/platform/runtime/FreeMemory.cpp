#include "platform/runtime/FreeMemory.h"

#include <malloc.h>

#include <atomic>

namespace corvane::platform {

void returnFreeMemory() {
  static std::atomic<bool> trimming{false};
  if (trimming.exchange(true)) return;
  ::malloc_trim(0);
  trimming = false;
}

void boundAllocatorArenas(int arenas) { ::mallopt(M_ARENA_MAX, arenas); }

}  // namespace corvane::platform
