// Giving the allocator's free pages back to the system after a burst.
#pragma once

namespace corvane::platform {

// Returns the free pages of every allocator arena. Cheap when little is
// free; a caller that finds another trim running returns at once.
void returnFreeMemory();

}  // namespace corvane::platform
