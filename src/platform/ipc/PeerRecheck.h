// Checks, right before an admitted request is served, that the connection
// still belongs to the process that was admitted: that process still runs
// the executable that was verified, and no other process holds the
// connection among its descendants and every process started after the
// accept. This catches a program that connects, forks, and then execs a
// signed program while the child keeps the socket, and a child that leaves
// the family after the accept (its parent ends, as a double fork does).
// A holder that started before the accept and is no descendant (its parent
// ended before the accept, or it received the socket over another socket)
// is not found: looking through every process for each request would cost
// far more than the request.
#pragma once

#include <string>

#include "platform/codesign/CodeSigning.h"

namespace corvane::platform {

enum class PeerRecheck {
  Unchanged,
  ProcessGone,         // the admitted process ended
  ExecutableChanged,   // it runs another executable now
  HeldByAnother,       // another process holds the connection
  Unreadable,          // a descendant's descriptors, or the last id handed out, cannot be read
};

// procRoot stands in for /proc in tests. When the kernel cannot name the
// connection's other end (no sock_diag for local sockets), only the process
// and its executable are checked.
PeerRecheck recheckPeer(int connectionFd, const PeerToken& peer, const ExecutableIdentity& executable,
                        const std::string& procRoot = "/proc");

}  // namespace corvane::platform
