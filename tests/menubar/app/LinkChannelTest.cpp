#include "menubar/app/LinkChannel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <filesystem>
#include <thread>

#include "support/Scratch.h"

namespace corvane::menubar {
namespace {

namespace fs = std::filesystem;

class LinkChannelTest : public ::testing::Test {
 protected:
  LinkChannelTest() {
    root_ = corvane::testing::makeScratchFolder("corvane-links");
    path_ = root_ + "/corvanehelper/links";
  }
  ~LinkChannelTest() override { fs::remove_all(root_); }
  std::string root_;
  std::string path_;
};

TEST_F(LinkChannelTest, HandsLinksToTheRunningInstance) {
  EXPECT_FALSE(LinkChannel::forward(path_, {"corvanehelper://setup"}));  // nobody listens
  LinkChannel channel;
  ASSERT_TRUE(channel.listen(path_));
  struct stat st {};
  ASSERT_EQ(::stat((root_ + "/corvanehelper").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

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
  // The first instance is gone; its socket file stays behind.
  ASSERT_TRUE(fs::exists(path_));
  LinkChannel third;
  EXPECT_TRUE(third.listen(path_));
}

TEST_F(LinkChannelTest, AFolderOthersCanReachIsRefused) {
  fs::create_directory(root_ + "/corvanehelper");
  ::chmod((root_ + "/corvanehelper").c_str(), 0755);
  LinkChannel channel;
  EXPECT_FALSE(channel.listen(path_));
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
    std::thread writer([fd, bytes] {
      (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      ::shutdown(fd, SHUT_WR);
    });
    writer.detach();
    const auto links = channel.acceptLinks();
    ::close(fd);
    if (bytes.size() > kLinkChannelLimit) {
      EXPECT_TRUE(links.empty());
    } else {
      EXPECT_EQ(links, std::vector<std::string>{"corvanehelper://setup"});
    }
  };
  rawSend("corvanehelper://setup\nx\x1b[2Jy\n");
  rawSend(std::string(kLinkChannelLimit + 10, 'a'));
}

}  // namespace
}  // namespace corvane::menubar
