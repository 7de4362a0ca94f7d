// Checks, right before an admitted request is served, that the connection
// still belongs to the process that was admitted: that process still runs
// the executable that was verified, and no other process among it and its
// descendants holds the connection. This catches a program that connects,
// forks, and then execs a signed program while the child keeps the socket.
#pragma once

#include <string>

#include "platform/codesign/CodeSigning.h"

namespace corvane::platform {

enum class PeerRecheck {
  Unchanged,
  ProcessGone,         // the admitted process ended
  ExecutableChanged,   // it runs another executable now
  HeldByAnother,       // one of its descendants holds the connection
  Unreadable,          // a descendant's descriptors cannot be read
};

// procRoot stands in for /proc in tests. When the kernel cannot name the
// connection's other end (no sock_diag for local sockets), only the process
// and its executable are checked.
PeerRecheck recheckPeer(int connectionFd, const PeerToken& peer, const ExecutableIdentity& executable,
                        const std::string& procRoot = "/proc");

}  // namespace corvane::platform
