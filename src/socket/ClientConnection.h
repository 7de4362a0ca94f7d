// An admitted connection on its way through the server: its descriptor, the
// time limits that bound it, and who was admitted at the other end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

#include "platform/codesign/CodeSigning.h"
#include "platform/fs/UniqueFd.h"

namespace corvane::socket {

struct ClientConnection {
  platform::UniqueFd fd;
  // The end of the time for the request bytes (from the accept).
  std::chrono::steady_clock::time_point readDeadline;
  // The time for the whole response, from its first byte.
  std::chrono::milliseconds writeLimit{60000};
  // The peer as admitted: its process and the executable that was verified.
  std::optional<platform::PeerToken> peer;
  std::optional<platform::ExecutableIdentity> executable;
  // Set when request bytes came from a process other than the admitted one
  // (the kernel names the sender of every chunk); its pid, or -1 when a
  // chunk came without a sender.
  pid_t otherSender = 0;
};

}  // namespace corvane::socket
