// Sessions: a process that leads a session of its own marks the whole tree
// it starts, which keeps the session across forks and reparenting, and
// outlives its leader.
#pragma once

#include <sys/types.h>

#include <string>

namespace corvane::platform {

// Makes the calling process the leader of a new session. For a child
// between fork and exec: async-signal-safe, and a failure (already a
// leader) changes nothing.
void leadNewSession();

// Whether a process of the real user, not yet ended, belongs to the
// session. Reads `procRoot` (the proc file system); false when it cannot.
bool sessionHasUserProcesses(pid_t session, const std::string& procRoot = "/proc");

}  // namespace corvane::platform
