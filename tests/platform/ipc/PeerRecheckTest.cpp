#include "platform/ipc/PeerRecheck.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "platform/fs/UniqueFd.h"

namespace corvane::platform {
namespace {

// A child that connects to a fresh listener, then does what the row says
// with its connection and tells the test it is done (through a pipe).
struct Scenario {
  const char* name;
  // Runs in the child with the connected descriptor and the pipe to write
  // one byte to when ready; it must not return while the test looks.
  std::function<void(int connection, int ready)> play;
  PeerRecheck expected;
};

void signalReady(int ready) {
  const char byte = 'r';
  [[maybe_unused]] const auto n = ::write(ready, &byte, 1);
}

TEST(PeerRecheck, SeesEveryWayTheConnectionCanChangeHands) {
  const Scenario rows[] = {
      {"unchanged", [](int, int ready) { signalReady(ready); ::pause(); }, PeerRecheck::Unchanged},
      {"a child that does not hold it",
       [](int connection, int ready) {
         if (::fork() == 0) {
           ::close(connection);
           signalReady(ready);
           ::pause();
         }
         ::pause();
       },
       PeerRecheck::Unchanged},
      {"a child holds it too",
       [](int, int ready) {
         if (::fork() == 0) {
           signalReady(ready);
           ::pause();
         }
         ::pause();
       },
       PeerRecheck::HeldByAnother},
      {"only a child holds it",
       [](int connection, int ready) {
         if (::fork() == 0) {
           signalReady(ready);
           ::pause();
         }
         ::close(connection);
         ::pause();
       },
       PeerRecheck::HeldByAnother},
      {"it runs another program",
       [](int connection, int ready) {
         ::fcntl(connection, F_SETFD, 0);
         (void)ready;  // the exec closes it, which tells the test
         ::execl("/usr/bin/sleep", "sleep", "30", nullptr);
       },
       PeerRecheck::ExecutableChanged},
      {"it ended", [](int, int ready) { signalReady(ready); ::_exit(0); }, PeerRecheck::ProcessGone},
  };
  struct stat self {};
  ASSERT_EQ(::stat("/proc/self/exe", &self), 0);
  const ExecutableIdentity verified{self.st_dev, self.st_ino};

  for (const auto& row : rows) {
    static std::atomic<int> counter{0};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "corvane-recheck-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    name.copy(address.sun_path + 1, sizeof address.sun_path - 2);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);

    const pid_t child = ::fork();
    if (child == 0) {
      ::setpgid(0, 0);
      ::close(ready[0]);
      const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (::connect(connection, reinterpret_cast<sockaddr*>(&address), length) != 0) ::_exit(1);
      row.play(connection, ready[1]);
      ::_exit(0);
    }
    ::setpgid(child, child);
    ::close(ready[1]);
    UniqueFd accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(accepted) << row.name;
    auto token = readPeerToken(accepted.get());
    ASSERT_TRUE(std::holds_alternative<PeerToken>(token)) << row.name;
    char byte;
    (void)::read(ready[0], &byte, 1);  // ready, or the exec closed it
    ::close(ready[0]);
    if (row.expected == PeerRecheck::ProcessGone) ::waitpid(child, nullptr, 0);

    EXPECT_EQ(recheckPeer(accepted.get(), std::get<PeerToken>(token), verified), row.expected) << row.name;
    ::kill(-child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
}

}  // namespace
}  // namespace corvane::platform
