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
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/fs/UniqueFd.h"
#include "support/DeletionFixtures.h"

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
      // After the accept a child forks the holder and ends: the holder is
      // no descendant any more, but it started after the accept.
      {"a grandchild whose parent ended holds it",
       [](int connection, int ready) {
         if (::fork() == 0) {
           const pid_t parent = ::getpid();
           if (::fork() == 0) {
             while (::getppid() == parent) ::usleep(1000);
             signalReady(ready);
             ::pause();
           }
           ::_exit(0);
         }
         ::close(connection);
         ::pause();
       },
       PeerRecheck::HeldByAnother},
      {"a thread started after the accept",
       [](int, int ready) {
         std::thread([ready] {
           signalReady(ready);
           ::pause();
         }).detach();
         ::pause();
       },
       PeerRecheck::Unchanged},
      {"a process started after the accept without it",
       [](int connection, int ready) {
         if (::fork() == 0) {
           ::close(connection);
           if (::fork() == 0) {
             signalReady(ready);
             ::pause();
           }
           ::_exit(0);
         }
         ::pause();
       },
       PeerRecheck::Unchanged},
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
    int ready[2], go[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);

    const pid_t child = ::fork();
    if (child == 0) {
      ::setpgid(0, 0);
      ::close(ready[0]);
      const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (::connect(connection, reinterpret_cast<sockaddr*>(&address), length) != 0) ::_exit(1);
      // Plays only once the connection has been accepted and its peer read.
      ::close(go[1]);
      char byte;
      if (::read(go[0], &byte, 1) != 1) ::_exit(1);
      ::close(go[0]);
      row.play(connection, ready[1]);
      ::_exit(0);
    }
    ::setpgid(child, child);
    ::close(ready[1]);
    ::close(go[0]);
    UniqueFd accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(accepted) << row.name;
    auto token = readPeerToken(accepted.get());
    ASSERT_TRUE(token.ok()) << row.name;
    const char start = 'g';
    ASSERT_EQ(::write(go[1], &start, 1), 1) << row.name;
    ::close(go[1]);
    char byte;
    (void)::read(ready[0], &byte, 1);  // ready, or the exec closed it
    ::close(ready[0]);
    if (row.expected == PeerRecheck::ProcessGone) ::waitpid(child, nullptr, 0);

    EXPECT_EQ(recheckPeer(accepted.get(), *token, verified), row.expected) << row.name;
    ::kill(-child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  // The grandchild that left its family is in the group too, and went with it.
}


// Processes of the user that hide their descriptors (agents that are not
// dumpable, programs that changed their credentials) start all the time; one
// that started after the accept is passed over instead of refusing the
// client. Shown on a stand-in for /proc where the new process's descriptors
// cannot be listed.
TEST(PeerRecheck, PassesOverANewProcessWhoseDescriptorsCannotBeRead) {
  // A connected pair names this process as the peer of both ends.
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  UniqueFd accepted(pair[0]), other(pair[1]);
  auto token = readPeerToken(accepted.get());
  ASSERT_TRUE(token.ok());
  const PeerToken& peer = *token;
  ASSERT_GE(peer.lastPidAtRead, 0);

  testing::ScratchDir scratch;
  const std::filesystem::path proc = scratch / "proc";
  const std::filesystem::path self = proc / std::to_string(peer.pid);
  std::filesystem::create_directories(self / "task" / std::to_string(peer.pid));
  std::ofstream(self / "task" / std::to_string(peer.pid) / "children") << "";
  std::filesystem::create_symlink(std::filesystem::read_symlink("/proc/self/exe"), self / "exe");
  const pid_t newcomer = peer.lastPidAtRead + 1;
  std::filesystem::create_directories(proc / "sys/kernel");
  std::ofstream(proc / "sys/kernel/ns_last_pid") << newcomer << "\n";
  std::filesystem::create_directories(proc / std::to_string(newcomer));
  std::ofstream(proc / std::to_string(newcomer) / "fd") << "";  // cannot be listed
  std::ofstream(proc / std::to_string(newcomer) / "status")
      << "Name:\tagent\nTgid:\t" << newcomer << "\nUid:\t" << peer.uid << "\t" << peer.uid << "\t" << peer.uid
      << "\t" << peer.uid << "\n";

  struct stat executable {};
  ASSERT_EQ(::stat("/proc/self/exe", &executable), 0);
  EXPECT_EQ(recheckPeer(accepted.get(), peer, ExecutableIdentity{executable.st_dev, executable.st_ino}, proc),
            PeerRecheck::Unchanged);
}

}  // namespace
}  // namespace corvane::platform
