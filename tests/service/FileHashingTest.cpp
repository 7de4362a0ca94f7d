/*
 * Compares the SHA-256 digests from hashFile and hashFiles with those of the system's sha256sum
 * tool and with fixed digests. Each test builds its files in a scratch folder, and generated
 * content comes from a seed, so a failure can be repeated. The single-file tests settle which
 * paths have a digest; the batch tests then check order, repeated paths and gaps. A fake download
 * status stands in for cloud placeholders.
 */
#include "service/FileHashing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <set>

#include "service/ServiceTestFiles.h"

#include "support/TestUser.h"

namespace corvane::service {
namespace {

using testing::ScratchDir;
using testing::writeFile;

// The digest the system's own tool gives, as the reference.
std::string sha256sum(const std::string& path) {
  // The single quotes keep blanks in the path together, so the path must not hold a single quote
  // itself. The "--" keeps a leading dash from being read as an option.
  const std::string command = "/usr/bin/sha256sum -- '" + path + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return {};
  // Room for 64 hex digits and the closing zero. The "%64s" below stops at the blank before the
  // file name that the tool prints next.
  char digest[65] = {};
  // An empty result never equals a real digest, so a tool that fails makes the comparison fail
  // instead of passing unnoticed.
  if (std::fscanf(pipe.get(), "%64s", digest) != 1) return {};
  return digest;
}

std::string randomBytes(std::size_t count, unsigned seed) {
  // The standard fixes this generator's sequence for a given seed, so the same count and seed give
  // the same bytes on every run.
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

// Reports exactly the listed paths as not downloaded. Paths are compared as plain text, so a test
// must list the same spelling it later hashes.
class NotDownloaded final : public platform::CloudDownloadStatus {
 public:
  explicit NotDownloaded(std::set<std::string> placeholders) : placeholders_(std::move(placeholders)) {}
  bool isNotDownloaded(const std::string& path) const override { return placeholders_.count(path) != 0; }

 private:
  std::set<std::string> placeholders_;
};

TEST(HashFile, MatchesSha256sumAcrossReadBoundaries) {
  ScratchDir folder;
  // Empty, small, exactly one read, one byte over, and several reads; then
  // files large enough to be read on a second thread: at the threshold, a
  // byte over a slice of the buffer, and ending mid-slice.
  for (std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{1'000'000}, std::size_t{1'000'001},
                           std::size_t{2'500'017}, std::size_t{8'000'000}, std::size_t{8'250'001},
                           std::size_t{12'345'678}}) {
    const std::string path = folder / ("file-" + std::to_string(size));
    // The size doubles as the seed, so files of different sizes also differ in their content.
    writeFile(path, randomBytes(size, static_cast<unsigned>(size)));
    const auto digest = hashFile(path);
    ASSERT_TRUE(digest.has_value()) << size;
    EXPECT_EQ(*digest, sha256sum(path)) << size;
  }
  // The well-known digest of zero bytes, written out so that the empty file is also checked
  // without the tool.
  EXPECT_EQ(hashFile(folder / "file-0"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(HashFile, FollowsSymbolicLinks) {
  ScratchDir folder;
  writeFile(folder / "target", "abc");
  ASSERT_EQ(::symlink((folder / "target").c_str(), (folder / "link").c_str()), 0);
  // This is the published digest of "abc", the target's content, so the link was followed and its
  // own text was not hashed.
  EXPECT_EQ(hashFile(folder / "link"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(HashFile, NoDigestForAnythingButAReadableRegularFile) {
  ScratchDir folder;
  testing::makeFolders(folder / "folder");
  // Nothing ever opens the writing end, so a plain blocking open for reading would wait here
  // forever.
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink((folder / "nowhere").c_str(), (folder / "dangling").c_str()), 0);

  const auto start = std::chrono::steady_clock::now();
  // /dev/null would read as an empty file, so only a check of the file's type can refuse it.
  for (const std::string& path : {folder / "folder", folder / "fifo", folder / "missing", folder / "dangling",
                                  std::string("/dev/zero"), std::string("/dev/null"), std::string("")}) {
    EXPECT_FALSE(hashFile(path).has_value()) << path;
  }
  // A FIFO or /dev/zero read as a file would never return at all.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(HashFile, PlaceholderIsNotHashed) {
  ScratchDir folder;
  writeFile(folder / "cloud", "content");
  writeFile(folder / "local", "content");
  // Both files hold the same content, so the status alone can account for the different answers.
  const NotDownloaded downloads({folder / "cloud"});
  EXPECT_FALSE(hashFile(folder / "cloud", downloads).has_value());
  EXPECT_TRUE(hashFile(folder / "local", downloads).has_value());
}

TEST(HashFiles, OneEntryPerDistinctPathInFirstOrderWithoutFailures) {
  ScratchDir folder;
  writeFile(folder / "a", "a");
  writeFile(folder / "b", "b");
  testing::makeFolders(folder / "dir");
  // Six paths shrink to two entries: "b" and "a" keep the place of their first appearance, their
  // repeats are dropped, and the missing path and the folder leave no entry.
  const auto result = hashFiles({folder / "b", folder / "missing", folder / "a", folder / "b", folder / "dir",
                                 folder / "a"});
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0], (PathDigest{folder / "b", sha256sum(folder / "b")}));
  EXPECT_EQ(result[1], (PathDigest{folder / "a", sha256sum(folder / "a")}));
}

TEST(HashFiles, ManyFilesGiveWhatHashingOneByOneGives) {
  ScratchDir folder;
  std::vector<std::string> paths;
  for (int i = 0; i < 64; ++i) {
    // The 13 multiples of 5 from 0 to 60 stay missing, which leaves 51 files of 40,000 to
    // 2,520,000 bytes.
    const std::string path = folder / ("f" + std::to_string(i));
    // Every fifth path is missing, so gaps must not shift the entries.
    if (i % 5 != 0) writeFile(path, randomBytes(static_cast<std::size_t>(i) * 40'000, static_cast<unsigned>(i)));
    paths.push_back(path);
  }
  std::vector<PathDigest> expected;
  for (const std::string& path : paths) {
    // The expected list is built by the single-file function in path order, so the comparison
    // below covers order as well as digests.
    if (auto digest = hashFile(path)) expected.push_back({path, *digest});
  }
  EXPECT_EQ(hashFiles(paths), expected);
  EXPECT_TRUE(hashFiles({}).empty());
}

TEST(HashFiles, PlaceholdersAreLeftOut) {
  ScratchDir folder;
  writeFile(folder / "cloud", "1");
  writeFile(folder / "local", "2");
  const NotDownloaded downloads({folder / "cloud"});
  const auto result = hashFiles({folder / "cloud", folder / "local"}, downloads);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].path, folder / "local");
}

TEST(HashFile, UnreadableFileHasNoDigest) {
  CORVANE_SKIP_WITHOUT_TEST_USER();
  ScratchDir folder;
  ::chmod(folder.path().c_str(), 0755);
  writeFile(folder / "secret", "secret");
  writeFile(folder / "open", "open");
  ::chmod((folder / "secret").c_str(), 0600);
  ::chmod((folder / "open").c_str(), 0644);
  const int outcome = corvane::testing::runAsTestUser([&] {
    const auto result = hashFiles({folder / "secret", folder / "open"});
    // The answer leaves as an exit status: 0 only if the batch kept just the open file and the
    // single call refused the other.
    return result.size() == 1 && result[0].path == folder / "open" && !hashFile(folder / "secret") ? 0 : 1;
  });
  EXPECT_EQ(outcome, 0);
}

}  // namespace
}  // namespace corvane::service
