/*
 * Checks a bounded cache that hashes files through open descriptors. What it returns is compared
 * with a hash computed without the cache, and size() shows what it kept. A clock set ahead makes
 * fresh files count as settled, while a cache on real time must not keep them. The other tests
 * cover callers that ask at the same moment and descriptors that have no digest.
 */
#include "platform/codesign/DigestCache.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/fs/UniqueFd.h"
#include "platform/codesign/Encoding.h"
#include "support/SigningFixture.h"

namespace corvane::platform::codesign {
namespace {

using testing::SigningFixture;

// A wall clock far in the future, so every file counts as settled.
class LaterClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() const override { return {}; }
  std::chrono::system_clock::time_point wallNow() const override {
    return std::chrono::system_clock::now() + std::chrono::hours(1);
  }
};

// "none" cannot equal a real digest in hex, so a missing one shows up as a readable mismatch.
std::string hex(const std::optional<Sha256>& digest) {
  return digest ? hexEncode(std::string_view(reinterpret_cast<const char*>(digest->data()), digest->size())) : "none";
}

TEST(DigestCache, HashesTheOpenedFileAndSeesEveryChange) {
  SigningFixture fixture;
  const std::string path = fixture.path("file");
  SigningFixture::writeFile(path, "abc");
  LaterClock clock;
  DigestCache cache(8, clock);
  // Opened once and kept through all the changes below, so each later answer concerns this one
  // file.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));

  EXPECT_EQ(hex(cache.digest(fd.get())), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(cache.size(), 1u);
  SigningFixture::flipByte(path, 1);  // same size, new ctime
  EXPECT_EQ(hex(cache.digest(fd.get())), hex(sha256OfFd(fd.get())));
  EXPECT_NE(hex(cache.digest(fd.get())), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // The descriptor counts, not the path: a file renamed over it changes nothing.
  SigningFixture::writeFile(fixture.path("other"), "xyz");
  // The rename puts another file at the path, while the descriptor still refers to the old, now
  // nameless one. The digest ruled out below is that of "xyz".
  ASSERT_EQ(::rename(fixture.path("other").c_str(), path.c_str()), 0);
  EXPECT_EQ(hex(cache.digest(fd.get())), hex(sha256OfFd(fd.get())));
  EXPECT_NE(hex(cache.digest(fd.get())), "3608bca1e44ea6c4d268eb6db02260269892c0b42b86bbf1e77a6fa16c3c9282");
}

TEST(DigestCache, StaysWithinItsBoundAndSkipsFilesChangedJustNow) {
  SigningFixture fixture;
  LaterClock later;
  // Both caches get the same five files. The first keeps two of them but must still give a digest
  // for all five, so dropping an entry costs time and not an answer.
  DigestCache bounded(2, later);
  DigestCache realTime(8);
  for (int i = 0; i < 5; ++i) {
    const std::string path = fixture.path("f" + std::to_string(i));
    SigningFixture::writeFile(path, std::to_string(i));
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(bounded.digest(fd.get()));
    EXPECT_TRUE(realTime.digest(fd.get()));
  }
  EXPECT_EQ(bounded.size(), 2u);
  // Another write could follow so soon that the file's time does not change, and a kept digest
  // would then be out of date unnoticed.
  EXPECT_EQ(realTime.size(), 0u);  // every file was written within the last second
}

// Bytes this process has read so far (all threads).
std::uint64_t bytesReadByThisProcess() {
  const std::string io = SigningFixture::readFile("/proc/self/io");
  // rchar counts what read calls returned, from the page cache as well as from disk. The label is
  // 7 characters long, so the number starts there.
  const auto at = io.find("rchar: ");
  return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
}

TEST(DigestCache, CallersAskingTogetherShareOneHash) {
  SigningFixture fixture;
  const std::string path = fixture.path("large");
  // 48 MiB, or 50331648 bytes, so that hashing takes long enough for the callers to overlap.
  constexpr std::size_t kSize = 48 << 20;
  SigningFixture::writeFile(path, std::string(kSize, 'x'));
  const LaterClock later;
  DigestCache cache(8, later);
  const auto expected = sha256Of(std::string(kSize, 'x'));

  constexpr int kCallers = 4;
  std::vector<std::optional<Sha256>> digests(kCallers);
  std::atomic<int> ready{0};
  const auto before = bytesReadByThisProcess();
  {
    // The jthreads join at the end of this block, so the digests and the byte count are read after
    // all callers have finished.
    std::vector<std::jthread> callers;
    for (int i = 0; i < kCallers; ++i)
      callers.emplace_back([&, i] {
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        // A starting line: each thread adds itself and spins until all four have arrived, so that
        // they ask together.
        for (++ready; ready < kCallers;) std::this_thread::yield();
        digests[static_cast<std::size_t>(i)] = cache.digest(fd.get());
      });
  }
  const auto read = bytesReadByThisProcess() - before;
  for (const auto& digest : digests) EXPECT_EQ(hex(digest), hex(expected));
  // One hash reads about 50331648 bytes and two would read at least 100663296, which is the limit.
  // The gap leaves room for small reads such as that of /proc/self/io.
  EXPECT_LT(read, 2 * kSize) << "the file was hashed more than once";
}

TEST(DigestCache, GivesNoDigestForWhatIsNotARegularFile) {
  SigningFixture fixture;
  DigestCache cache;
  UniqueFd dir(::open(fixture.dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_FALSE(cache.digest(dir.get()));
  EXPECT_FALSE(cache.digest(-1));
}

}  // namespace
}  // namespace corvane::platform::codesign
