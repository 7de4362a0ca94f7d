// Keeping the allocator close to what is in use: a bound on its arenas, and
// its free pages given back to the system after a burst.
#pragma once

namespace corvane::platform {

// Returns the free pages of every allocator arena. Cheap when little is
// free; a caller that finds another trim running returns at once.
void returnFreeMemory();

// At most `arenas` allocator arenas: one per thread would keep what a burst
// of threads freed long after it. Call before the threads start.
void boundAllocatorArenas(int arenas);

// Blocks of at least `bytes` are mapped on their own and unmapped when
// freed (request and response texts). Left to itself the allocator raises
// that limit after the first large free and keeps later ones in its arenas.
void mapLargeBlocksApart(int bytes);

}  // namespace corvane::platform
