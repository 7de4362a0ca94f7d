// The admission race, played once: an unsigned program connects to the
// helper, forks, and execs a signed program in the connecting process while
// the child keeps the connection and sends the request. Prints "reply" when
// the helper answered the child, "none" when it did not.
//
//   corvane_test_fork_exec_race SOCKET SIGNED_CLIENT KEEP_IN_PARENT(0|1)
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/Result.h"
#include "platform/ipc/LocalSocket.h"
#include "platform/ipc/SendAll.h"

int main(int argc, char** argv) {
  if (argc != 4) return 1;
  const bool keepInParent = std::string_view(argv[3]) == "1";
  corvane::platform::UniqueFd connection = corvane::platform::connectLocalSocket(argv[1]);
  if (!connection) return 2;
  // Without close-on-exec the signed program holds the connection too.
  if (keepInParent) ::fcntl(connection.get(), F_SETFD, 0);

  int execDone[2];
  if (::pipe2(execDone, O_CLOEXEC) != 0) return 2;
  const pid_t connecting = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) return 2;
  if (child > 0) {
    ::close(execDone[0]);
    char arg0[] = "client", arg1[] = "--hold", arg2[] = "0";
    char* args[] = {arg0, arg1, arg2, nullptr};
    ::execv(argv[2], args);
    return 2;
  }

  // The child: once the exec happened (the pipe's write end closed with it),
  // it asks through the connection it inherited.
  ::close(execDone[1]);
  char byte;
  while (::read(execDone[0], &byte, 1) > 0) {
  }
  const timeval limit{10, 0};
  ::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  corvane::platform::ignoreResult(corvane::platform::sendAll(connection.get(), R"({"command":"ping"})"),
                                 "a request that did not go out shows as no reply");
  ::shutdown(connection.get(), SHUT_WR);
  char reply[256];
  const ssize_t n = ::recv(connection.get(), reply, sizeof reply, 0);
  std::printf(n > 0 ? "reply\n" : "none\n");
  std::fflush(stdout);
  ::kill(connecting, SIGKILL);
  return 0;
}
