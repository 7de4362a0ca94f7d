/*
 * Exercises a Unix socket channel that passes links from one process to the instance already
 * listening. The tests go through both ends: forward connects to a path and sends, while
 * acceptLinks returns one sender's links directly, or serve hands them to a callback. Raw sockets
 * stand in where forward would filter the input or finish too promptly. The tests also pin down
 * who may listen: one instance per path, in a folder closed to other users.
 */
#include "menubar/app/LinkChannel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "support/TestFiles.h"

namespace corvane::menubar {
namespace {

namespace fs = std::filesystem;

class LinkChannelTest : public ::testing::Test {
 protected:
  // Must stay the first member: root_ and path_ are initialised from it in declaration order. The
  // corvanehelper folder is not created here, so listen has to make it.
  corvane::testing::ScratchDir scratch_;
  std::string root_ = scratch_.path();
  std::string path_ = root_ + "/corvanehelper/links";
};

TEST_F(LinkChannelTest, HandsLinksToTheRunningInstance) {
  EXPECT_FALSE(LinkChannel::forward(path_, {"corvanehelper://setup"}));  // nobody listens
  LinkChannel channel;
  ASSERT_TRUE(channel.listen(path_));
  struct stat st {};
  ASSERT_EQ(::stat((root_ + "/corvanehelper").c_str(), &st), 0);
  // st_mode also holds the file type bits; the mask leaves the permissions alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Both ends run on this thread, so forward has to return before acceptLinks is called; the
  // message waits in the socket meanwhile. A link containing a newline is left out without failing
  // the call, because newlines separate links.
  ASSERT_TRUE(LinkChannel::forward(path_, {"corvanehelper://setup", "bad\nline", "https://x/y"}));
  EXPECT_EQ(channel.acceptLinks(), (std::vector<std::string>{"corvanehelper://setup", "https://x/y"}));
  ASSERT_TRUE(LinkChannel::forward(path_, {}));
  EXPECT_TRUE(channel.acceptLinks().empty());
}

TEST_F(LinkChannelTest, ASecondListenerIsRefusedAndAStaleSocketReplaced) {
  {
    LinkChannel first;
    ASSERT_TRUE(first.listen(path_));
    LinkChannel second;
    EXPECT_FALSE(second.listen(path_));
  }
  // An instance that ends removes its socket file; one that crashed leaves
  // it behind, and the next listener replaces it.
  EXPECT_FALSE(fs::exists(path_));
  {
    const int stale = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    // bind creates the socket file and close does not remove it, which leaves a path that exists
    // with nobody listening.
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
  }
  ASSERT_TRUE(fs::exists(path_));
  LinkChannel third;
  EXPECT_TRUE(third.listen(path_));
}

TEST_F(LinkChannelTest, AFolderOthersCanReachIsRefused) {
  fs::create_directory(root_ + "/corvanehelper");
  ::chmod((root_ + "/corvanehelper").c_str(), 0755);
  LinkChannel channel;
  EXPECT_FALSE(channel.listen(path_));
  // fs::remove deletes only an empty folder, so this relies on the refused listen having left
  // nothing inside.
  fs::remove(root_ + "/corvanehelper");
  fs::create_directory_symlink(root_, root_ + "/corvanehelper");
  EXPECT_FALSE(channel.listen(path_));
}

TEST_F(LinkChannelTest, ControlCharactersAndOversizedMessagesAreDropped) {
  LinkChannel channel;
  ASSERT_TRUE(channel.listen(path_));
  // A raw sender that bypasses forward's own checks.
  auto rawSend = [&](const std::string& bytes) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Sending from another thread lets acceptLinks drain the socket if a large message fills its
    // buffer. The bytes are captured by copy because the detached thread can outlast this call.
    std::thread writer([fd, bytes] {
      (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      ::shutdown(fd, SHUT_WR);
    });
    writer.detach();
    const auto links = channel.acceptLinks();
    ::close(fd);
    // The short message keeps its first line and loses the one with an escape character; the
    // message 10 bytes over the limit yields nothing.
    if (bytes.size() > kLinkChannelLimit) {
      EXPECT_TRUE(links.empty());
    } else {
      EXPECT_EQ(links, std::vector<std::string>{"corvanehelper://setup"});
    }
  };
  rawSend("corvanehelper://setup\nx\x1b[2Jy\n");
  rawSend(std::string(kLinkChannelLimit + 10, 'a'));
}

TEST_F(LinkChannelTest, ASenderThatTricklesIsDroppedAndTheNextOneIsServed) {
  LinkChannel channel;
  ASSERT_TRUE(channel.listen(path_));
  std::mutex mutex;
  std::condition_variable delivered;
  std::vector<std::vector<std::string>> received;
  channel.serve([&](std::vector<std::string> links) {
    std::lock_guard lock(mutex);
    received.push_back(std::move(links));
    delivered.notify_all();
  });

  // Connects and sends a byte now and then, never finishing.
  int stalled = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
  ASSERT_EQ(::connect(stalled, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    // 25 bytes at 400 ms apiece take about 10 seconds. Steady progress like this would keep
    // renewing a longer per-read timeout, so the limit has to cover the whole message.
    for (const char byte : std::string("corvanehelper://trickled\n")) {
      if (stop) break;
      (void)::send(stalled, &byte, 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
  });
  ASSERT_TRUE(LinkChannel::forward(path_, {"corvanehelper://setup"}));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(delivered.wait_for(lock, std::chrono::seconds(30), [&] { return !received.empty(); }));
    EXPECT_EQ(received, (std::vector<std::vector<std::string>>{{"corvanehelper://setup"}}));
  }
  stop = true;
  // Join before closing the descriptor, since the thread still sends on it; stop ends the loop
  // after at most one pause.
  trickle.join();
  ::close(stalled);
}

}  // namespace
}  // namespace corvane::menubar
