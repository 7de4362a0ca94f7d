// SIGTERM and SIGINT turned into a readable descriptor: the handler only
// writes a byte, so a main loop that watches the descriptor ends the process
// through its own path, as a quit from the user would.
#pragma once

namespace corvane::platform {

// Installs the handlers (once per process) and gives the descriptor that
// turns readable after either signal; -1 when it cannot be set up.
int terminationSignalDescriptor();

// Reads away what the signals wrote, so the descriptor waits again.
void drainTerminationSignals();

}  // namespace corvane::platform
