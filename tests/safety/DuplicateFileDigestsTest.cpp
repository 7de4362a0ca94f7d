// Digests of duplicate candidates: the sampled ranges, full digests, and
// files that change, shrink or vanish while they are read.
#include "safety/DuplicateFileDigests.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "safety/DuplicateFixtures.h"

namespace corvane::safety::DuplicateFileSafety {
namespace {

// Stands in for the cloud status and reports one chosen path as not downloaded, so a test can have
// such a file without any cloud service.
class NotDownloaded final : public platform::CloudDownloadStatus {
 public:
  std::string placeholder;
  bool isNotDownloaded(const std::string& path) const override { return path == placeholder; }
};

TEST(DuplicateDigests, SamplesAreTheStartMiddleAndEndOfTheFile) {
  // For 1048576 bytes the middle sample starts at (1048576 - 65536) / 2 = 491520 and the last at
  // 1048576 - 65536 = 983040.
  EXPECT_EQ(digestRanges(kMiB, true),
            (std::vector<ByteRange>{{0, 65'536}, {491'520, 65'536}, {983'040, 65'536}}));
  EXPECT_EQ(digestRanges(3 * kMiB + 7, false), (std::vector<ByteRange>{{0, 3 * kMiB + 7}}));

  ScratchDir scratch;
  const std::string h = scratch.path();
  const std::string bytes = patternBytes(kMiB, 1);
  writeFile(h + "/Movies/a.bin", bytes);
  std::string outsideSamples = bytes;
  // Byte 100000 lies between the first sample, which ends at 65536, and the middle one at 491520.
  // The sampled digests must therefore agree while the full ones differ, so equal samples do not
  // prove equal files.
  outsideSamples[100'000] ^= 1;
  writeFile(h + "/Movies/b.bin", outsideSamples);

  const auto sampled = digest(h + "/Movies/a.bin", h, true);
  const auto full = digest(h + "/Movies/a.bin", h, false);
  ASSERT_TRUE(sampled);
  ASSERT_TRUE(full);
  // The sampled hash is one SHA-256 over the three pieces joined in file order, with nothing
  // between them.
  EXPECT_EQ(sampled->hash,
            sha256Hex(bytes.substr(0, 65'536) + bytes.substr(491'520, 65'536) + bytes.substr(983'040, 65'536)));
  EXPECT_EQ(full->hash, sha256Hex(bytes));
  EXPECT_EQ(sampled->stamp, testing::statStamp(h + "/Movies/a.bin"));
  EXPECT_EQ(full->stamp, sampled->stamp);

  const auto otherSampled = digest(h + "/Movies/b.bin", h, true);
  const auto otherFull = digest(h + "/Movies/b.bin", h, false);
  ASSERT_TRUE(otherSampled && otherFull);
  EXPECT_EQ(otherSampled->hash, sampled->hash);
  EXPECT_NE(otherFull->hash, full->hash);

  // Each byte gives two lower-case digits, so 0x00 and 0x0f keep their leading zero.
  const auto pairs = hexString({0x00, 0x0f, 0xa0, 0xff});
  EXPECT_EQ(std::vector<std::string>(pairs.begin(), pairs.begin() + 4),
            (std::vector<std::string>{"00", "0f", "a0", "ff"}));
}

TEST(DuplicateDigests, AFileThatChangesWhileItIsReadHasNoDigest) {
  ScratchDir scratch;
  const std::string h = scratch.path();
  const std::string path = h + "/Movies/a.bin";
  // The file must be large enough to need more than one read, or the third question would never be
  // asked and no case would act.
  const std::string bytes = patternBytes(3 * kMiB, 2);

  // Each case acts on the file when the reader asks for the second piece.
  const struct {
    // A change of mode or a rewrite with the same bytes still counts as changed, since it is the
    // file's state that is compared and not its contents. A file cut to 1 MiB runs out before the
    // expected 3 MiB are read, which is reported as unreadable instead.
    const char* name;
    std::function<void()> act;
    Refusal refusal;
  } cases[] = {
      {"permissions change", [&] { ::chmod(path.c_str(), 0600); }, Refusal::changed},
      {"written to", [&] { testing::writeFile(path, bytes); }, Refusal::changed},
      {"cut short", [&] { ::truncate(path.c_str(), kMiB); }, Refusal::unreadable},
      {"swapped for a copy",
       [&] {
         writeFile(h + "/Movies/copy", bytes);
         fs::rename(h + "/Movies/copy", path);
       },
       Refusal::changed},
      {"removed", [&] { fs::remove(path); }, Refusal::changed},  // its link count moved
  };
  for (const auto& c : cases) {
    // Written afresh for each case, because the case before may have shortened, replaced or
    // removed it.
    writeFile(path, bytes);
    int asked = 0;
    const auto result = digestCancellable(path, h, false, [&] {
      if (++asked == 3) c.act();  // once before opening, then before every read
      return false;
    });
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.refusal(), c.refusal) << c.name;
  }

  writeFile(path, bytes);
  int asked = 0;
  // Answering yes at the third question stops the work after the first piece has been read, and
  // the refusal says cancelled, not changed.
  const auto cancelled = digestCancellable(path, h, false, [&] { return ++asked == 3; });
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.refusal(), Refusal::cancelled);

  NotDownloaded downloads;
  downloads.placeholder = path;
  // The bytes are really on the disk here, so it is the reported status alone that turns the file
  // away.
  const auto placeholder = digest(path, h, true, downloads);
  ASSERT_FALSE(placeholder);
  EXPECT_EQ(placeholder.refusal(), Refusal::unreadable);
}

TEST(DuplicateDigests, CandidatesOutsideTheRulesAreLeftOutAndARepeatedPathKeepsTheLaterDigest) {
  ScratchDir scratch;
  const std::string h = scratch.path();
  writeFile(h + "/Movies/a.bin", patternBytes(kMiB, 3));
  writeFile(h + "/Movies/caf\u00e9.bin", patternBytes(kMiB, 4));
  // The two accented names are different bytes but canonically equal text, so the digests treat
  // them as one path. Each file has its own pattern number, which lets the hash show which one was
  // kept.
  writeFile(h + "/Movies/cafe\u0301.bin", patternBytes(kMiB, 5));  // another file on this file system
  writeFile(h + "/Code/app/x.bin", patternBytes(kMiB, 6));
  fs::create_directories(h + "/Code/app/.git");
  // One byte less than 1 MiB, just under the smallest size accepted.
  writeFile(h + "/Movies/small.bin", patternBytes(kMiB - 1, 7));
  writeFile(h + "/top.bin", patternBytes(kMiB, 8));
  writeFile(h + "/.hidden/x.bin", patternBytes(kMiB, 9));

  // Ten paths give two entries. Left out are the file in a folder with .git, the small one, the
  // one directly in the home folder, the hidden one, the one outside the home folder and the
  // missing one.
  const std::vector<std::string> paths = {
      h + "/Movies/a.bin",        h + "/Movies/caf\u00e9.bin", h + "/Code/app/x.bin", h + "/Movies/small.bin",
      h + "/top.bin",             h + "/.hidden/x.bin",       "/etc/hostname",       h + "/Movies/missing.bin",
      h + "/Movies/cafe\u0301.bin", h + "/Movies/a.bin"};
  const auto digests = digestCandidates(paths, h, false);
  ASSERT_EQ(digests.entries().size(), 2u);
  EXPECT_EQ(digests.entries()[0].first, h + "/Movies/a.bin");
  EXPECT_EQ(digests.entries()[0].second.hash, sha256Hex(patternBytes(kMiB, 3)));
  // The spelling listed later replaces the earlier one as the key, along with its digest.
  EXPECT_EQ(digests.entries()[1].first, h + "/Movies/cafe\u0301.bin");
  EXPECT_EQ(digests.entries()[1].second.hash, sha256Hex(patternBytes(kMiB, 5)));
  // With no paths the result is empty, also when sampling.
  EXPECT_TRUE(digestCandidates({}, h, true).entries().empty());
}

}  // namespace
}  // namespace corvane::safety::DuplicateFileSafety
