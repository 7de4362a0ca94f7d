/*
 * Computes SHA-256 digests of files, whole or from three samples, and pairs each with a stamp of
 * the file it was read from. The common path opens the verified file, stamps it, hashes the chosen
 * ranges, then takes the stamp again from the descriptor and from the path, giving up if either
 * differs. The single-file entry points differ only in whether they can be cancelled. The batch
 * form runs many files in parallel and leaves out those that fail.
 */
#include "safety/DuplicateFileDigests.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/fs/NoFollowOpen.h"
#include "platform/runtime/ParallelWork.h"
#include "safety/DuplicateFileGuards.h"

namespace corvane::safety::DuplicateFileSafety {

namespace {

// One buffer per thread and read size, kept for the thread's next file.
std::vector<std::uint8_t>& readBuffer(bool sample) {
  // Thread-local buffers let parallel digests read without a lock. A thread's first call allocates
  // both sizes, whichever it asks for.
  thread_local std::vector<std::uint8_t> sampled(static_cast<std::size_t>(kSampleLength));
  thread_local std::vector<std::uint8_t> full(static_cast<std::size_t>(kFullReadLength));
  return sample ? sampled : full;
}

// Feeds the ranges of the file to the digest with pread alone (a file cut
// short while it is read ends the read, never the process).
Verdict hashRanges(int fd, const std::vector<ByteRange>& ranges, bool sample, platform::Sha256& sha,
                   const IsCancelled* isCancelled) {
  auto& buffer = readBuffer(sample);
  for (const auto& range : ranges) {
    std::int64_t done = 0;
    while (done < range.length) {
      // Asked before each read, so a cancelled digest stops after at most one more buffer.
      if (isCancelled && (*isCancelled)()) return Refusal::cancelled;
      const auto want = static_cast<std::size_t>(std::min<std::int64_t>(range.length - done, buffer.size()));
      const ssize_t count = platform::readAt(fd, buffer.data(), want, range.offset + done);
      // An interrupted read delivered nothing, so the same position is tried again.
      if (count == -EINTR) continue;
      if (count <= 0) return Refusal::unreadable;  // a failed read, or the file ended early
      if (!sha.update(buffer.data(), static_cast<std::size_t>(count))) return Refusal::unreadable;
      // A short read is not an error: the next one starts where this one stopped.
      done += count;
    }
  }
  return std::nullopt;
}

Checked<Digest> computeDigest(const std::string& path, const std::string& root, bool sample,
                              const IsCancelled* isCancelled, const platform::CloudDownloadStatus& downloads) {
  if (isCancelled && (*isCancelled)()) return Refusal::cancelled;
  // Turned away before the open, so no read is attempted on content that is not on the disk.
  if (downloads.isNotDownloaded(path)) return Refusal::unreadable;
  auto file = openVerifiedFile(path, root);
  if (!file) return file.refusal();
  const int fd = file->get();
  auto before = stampOfOpenFile(fd);
  if (!before) return before.refusal();
  if (!platform::allowBlockingReads(fd)) return Refusal::unreadable;
  // Samples are three short reads far apart: read-ahead would only fill
  // the cache with what is never read.
  if (sample) {
    platform::adviseScatteredReading(fd);
  } else {
    platform::adviseSequentialReading(fd);
  }

  platform::Sha256 sha;
  if (auto refusal = hashRanges(fd, digestRanges(before->size, sample), sample, sha, isCancelled)) return *refusal;

  // The descriptor reveals a change to the file that was hashed; the fresh stamp below goes by
  // path and reveals another file put in its place. Either alone would miss a case.
  const auto after = platform::statEntry(fd, "", platform::FollowLinks::no);
  if (!after || stampOf(*after) != *before) return Refusal::changed;
  auto fresh = makeStamp(path, root);
  if (!fresh) return fresh.refusal();
  if (*fresh != *before) return Refusal::changed;

  const auto bytes = sha.finish();
  if (!bytes) return Refusal::unreadable;
  std::string hash;
  for (const auto& pair : hexString(*bytes)) hash += pair;
  return Digest{std::move(hash), *before};
}

}  // namespace

std::vector<ByteRange> digestRanges(std::int64_t size, bool sample) {
  // An empty file gives a range of length 0, which is passed without a read.
  if (!sample) return {{0, size}};
  // If kSampleLength were 4, a size of 100 would give starts at 0, 48 and 96. Below three sample
  // lengths the ranges overlap and some bytes are hashed twice; below one, the last start is
  // negative.
  return {{0, kSampleLength}, {size / 2 - kSampleLength / 2, kSampleLength}, {size - kSampleLength, kSampleLength}};
}

std::vector<std::string> hexString(const platform::Sha256::Digest& digest) {
  std::vector<std::string> pairs;
  pairs.reserve(digest.size());
  for (const std::uint8_t byte : digest) pairs.push_back(platform::lowercaseHex(&byte, 1));
  return pairs;
}

Checked<Digest> digest(const std::string& path, const std::string& root, bool sample,
                       const platform::CloudDownloadStatus& downloads) {
  return computeDigest(path, root, sample, nullptr, downloads);
}

Checked<Digest> digestCancellable(const std::string& path, const std::string& root, bool sample,
                                  const IsCancelled& isCancelled, const platform::CloudDownloadStatus& downloads) {
  return computeDigest(path, root, sample, &isCancelled, downloads);
}

void readAheadForDigest(const std::string& path, const std::string& root) {
  auto file = openVerifiedFile(path, root);
  // Passes the same open and stamp checks as a digest before asking for read-ahead. A refusal is
  // silent, as this is only a hint and the digest itself reports it.
  if (!file || !stampOfOpenFile(file->get())) return;
  platform::adviseReadingSoon(file->get());
}

Digests digestCandidates(const std::vector<std::string>& paths, const std::string& root, bool sample,
                         const platform::CloudDownloadStatus& downloads) {
  // One slot per path lets each task write its own without a lock; the loop after the parallel run
  // then gathers them in request order.
  std::vector<std::optional<Digest>> found(paths.size());
  platform::runInParallel(paths.size(), [&](std::size_t i) {
    // A path with another project status is left out, just like one whose digest was refused.
    if (projectStatus(paths[i], root) != ProjectStatus::clear) return;
    if (auto result = digest(paths[i], root, sample, downloads)) found[i] = std::move(*result);
  });
  Digests digests;
  for (std::size_t i = 0; i < paths.size(); ++i)
    if (found[i]) setDigest(digests, paths[i], std::move(*found[i]));
  return digests;
}

}  // namespace corvane::safety::DuplicateFileSafety
