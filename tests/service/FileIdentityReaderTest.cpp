/*
 * Checks which files get an identity and how raw file status turns into its fields. The first
 * tests read real files and compare them with what lstat and statx report. The last one feeds
 * made-up statuses through a fake source, to reach device numbers, inodes and times that a test
 * cannot count on finding on disk.
 */
#include "service/FileIdentityReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "service/ServiceTestFiles.h"

namespace corvane::service {
namespace {

using FileIdentityReader::Identity;
using FileIdentityReader::LinkStatus;
using testing::ScratchDir;
using testing::writeFile;

TEST(FileIdentityReader, RegularFileGivesDeviceInodeAndTimes) {
  ScratchDir folder;
  const std::string path = folder / "file";
  writeFile(path, "x");
  testing::setModificationTime(path, 1700000000);

  const auto identity = FileIdentityReader::read(path);
  ASSERT_TRUE(identity.has_value());
  // lstat does not follow links, which matches a reader that gives links no identity of their own.
  struct stat status {};
  ASSERT_EQ(::lstat(path.c_str(), &status), 0);
  EXPECT_EQ(identity->device, static_cast<std::int64_t>(status.st_dev));
  EXPECT_EQ(identity->inode, static_cast<std::uint64_t>(status.st_ino));
  EXPECT_EQ(identity->modifiedAt, 1700000000);
  // The default source reports no private size here, and that must stay absent instead of turning
  // into zero.
  EXPECT_FALSE(identity->privateSize.has_value());

  struct statx extended {};
  ASSERT_EQ(::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &extended), 0);
  // Not every file system records a creation time. The mask tells whether the field was filled in,
  // and without it the identity must hold no time.
  if (extended.stx_mask & STATX_BTIME) {
    EXPECT_EQ(identity->createdAt, extended.stx_btime.tv_sec);
  } else {
    EXPECT_FALSE(identity->createdAt.has_value());
  }
}

TEST(FileIdentityReader, OnlyRegularFilesHaveAnIdentity) {
  ScratchDir folder;
  writeFile(folder / "file", "x");
  testing::makeFolders(folder / "folder");
  ASSERT_EQ(::symlink((folder / "file").c_str(), (folder / "link").c_str()), 0);
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  // The link leads to a regular file that does have an identity, so its refusal shows that the
  // link itself is judged.
  for (const std::string& path :
       {folder / "folder", folder / "link", folder / "fifo", folder / "missing", std::string("/dev/null"),
        std::string("")}) {
    EXPECT_FALSE(FileIdentityReader::read(path).has_value()) << path;
  }
  EXPECT_TRUE(FileIdentityReader::read(folder / "file").has_value());
}

TEST(FileIdentityReader, EpochModificationTimeIsAbsent) {
  ScratchDir folder;
  writeFile(folder / "old", "x");
  // Zero seconds is the epoch itself. The file keeps its identity and loses only this time.
  testing::setModificationTime(folder / "old", 0);
  const auto identity = FileIdentityReader::read(folder / "old");
  ASSERT_TRUE(identity.has_value());
  EXPECT_FALSE(identity->modifiedAt.has_value());
}

// A file system as the reader sees it, for values no local disk produces.
class FakeSource final : public FileIdentityReader::Source {
 public:
  std::map<std::string, LinkStatus> statuses;
  std::map<std::string, std::int64_t> privateSizes;

  // A path that was not entered answers like a file that does not exist.
  std::optional<LinkStatus> linkStatus(const std::string& path) const override {
    const auto it = statuses.find(path);
    if (it == statuses.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::int64_t> privateSize(const std::string& path) const override {
    const auto it = privateSizes.find(path);
    if (it == privateSizes.end()) return std::nullopt;
    return it->second;
  }
};

TEST(FileIdentityReader, CarriesExtremeValuesAndDropsTimesAtOrBeforeEpoch) {
  constexpr auto kMaxInode = std::numeric_limits<std::uint64_t>::max();
  FakeSource source;
  // The fields are type, device, inode, creation and modification time. Read as signed, this
  // device number is -2147483647, and the identity must keep that bit pattern.
  source.statuses["/huge"] = {S_IFREG, 0xFFFFFFFF80000001ull, kMaxInode, 1, 2};
  // This inode, 9223372036854775808, is one more than a signed 64-bit number can hold, so a signed
  // step on the way would show.
  source.statuses["/epoch"] = {S_IFREG, 7, 1ull << 63, 0, 0};
  source.statuses["/before"] = {S_IFREG, 7, 9, -86400, -1};
  source.statuses["/nobirth"] = {S_IFREG, 7, 9, std::nullopt, 1700000000};
  source.statuses["/socket"] = {S_IFSOCK, 7, 9, 1, 1};
  source.privateSizes["/huge"] = 4096;
  // The socket has a private size and times after the epoch, so nothing but its type can be the
  // reason it is refused.
  source.privateSizes["/socket"] = 1;

  EXPECT_EQ(FileIdentityReader::read("/huge", source),
            (Identity{static_cast<std::int64_t>(0xFFFFFFFF80000001ull), kMaxInode, 4096, 1, 2}));
  EXPECT_EQ(FileIdentityReader::read("/epoch", source), (Identity{7, 1ull << 63, std::nullopt, std::nullopt,
                                                                  std::nullopt}));
  EXPECT_EQ(FileIdentityReader::read("/before", source),
            (Identity{7, 9, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(FileIdentityReader::read("/nobirth", source), (Identity{7, 9, std::nullopt, std::nullopt, 1700000000}));
  EXPECT_FALSE(FileIdentityReader::read("/socket", source).has_value());
  EXPECT_FALSE(FileIdentityReader::read("/missing", source).has_value());
}

}  // namespace
}  // namespace corvane::service
