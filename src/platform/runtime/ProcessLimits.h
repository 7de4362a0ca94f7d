// The limits the kernel sets on this process.
#pragma once

namespace corvane::platform {

// Raises the soft limit on open descriptors to the hard one; leaves it as it
// is when it cannot be read or already is the hard limit.
void raiseOpenFileLimit();

}  // namespace corvane::platform
