// A reader that leaves the family after the accept, played once: with the
// helper stopped, an unsigned program connects, writes its request and
// execs a signed program, and the helper is let go on; its child waits
// until the helper has admitted the connection and read the request, then
// forks the reader and ends, so the reader is nobody's descendant. The
// reader ends the request and waits for the reply. Prints "reply" when the
// helper answered it, "none" when it did not.
//
//   corvane_test_late_reader SOCKET SIGNED_CLIENT HELPER_PID
#include <fcntl.h>
#include <linux/sockios.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/ipc/LocalSocket.h"
#include "platform/ipc/SendAll.h"

int main(int argc, char** argv) {
  if (argc != 4) return 1;
  const pid_t helper = static_cast<pid_t>(std::atol(argv[3]));
  if (helper <= 0 || ::kill(helper, SIGSTOP) != 0) return 2;
  corvane::platform::UniqueFd connection = corvane::platform::connectLocalSocket(argv[1]);
  if (!connection) {
    ::kill(helper, SIGCONT);
    return 2;
  }
  int execDone[2];
  if (::pipe2(execDone, O_CLOEXEC) != 0) return 2;
  const pid_t connecting = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) return 2;
  if (child > 0) {
    // The connecting process writes the whole request, then becomes the
    // signed program, which the helper then admits.
    ::close(execDone[0]);
    if (!corvane::platform::sendAll(connection.get(), R"({"command":"ping"})")) return 2;
    char arg0[] = "client", arg1[] = "--hold", arg2[] = "0";
    char* args[] = {arg0, arg1, arg2, nullptr};
    ::execv(argv[2], args);
    return 2;
  }

  ::close(execDone[1]);
  char byte;
  while (::read(execDone[0], &byte, 1) > 0) {
  }
  ::kill(helper, SIGCONT);
  // Admitted and read: nothing of the request is left unread.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int queued = 1; queued > 0 && std::chrono::steady_clock::now() < deadline;) {
    if (::ioctl(connection.get(), SIOCOUTQ, &queued) != 0) break;
    if (queued > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const pid_t parent = ::getpid();
  if (::fork() != 0) ::_exit(0);

  // The reader: once its parent has ended it belongs to no family of the
  // connecting process; it ends the request and waits.
  while (::getppid() == parent) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const timeval limit{20, 0};
  ::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::shutdown(connection.get(), SHUT_WR);
  char reply[256];
  const ssize_t n = ::recv(connection.get(), reply, sizeof reply, 0);
  std::printf(n > 0 ? "reply\n" : "none\n");
  std::fflush(stdout);
  ::kill(connecting, SIGKILL);
  return 0;
}
