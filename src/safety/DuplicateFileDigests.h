// Digests of duplicate candidates: SHA-256 over the whole file or over three
// samples of it, together with the stamp the file had while it was read;
// a file that changes while it is read has no digest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fs/CloudDownloadStatus.h"
#include "platform/data/Sha256.h"
#include "safety/DuplicateFileDiscovery.h"
#include "safety/DuplicateFileRecords.h"

namespace corvane::safety::DuplicateFileSafety {

inline constexpr std::int64_t kSampleLength = 65'536;
inline constexpr std::int64_t kFullReadLength = 1'048'576;

struct ByteRange {
  std::int64_t offset = 0;
  std::int64_t length = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};
// The ranges a digest covers, in order: the start, the middle and the end of
// the file for a sampled digest, the whole file otherwise.
std::vector<ByteRange> digestRanges(std::int64_t size, bool sample);

// Each byte of the digest as two lower-case hexadecimal digits.
std::vector<std::string> hexString(const platform::Sha256::Digest& digest);

// The digest of the guarded file and the stamp taken before reading it:
// unreadable when it is a cloud file not on this machine or a read fails,
// changed when its status moves while it is read or a fresh stamp through a
// new walk from the root differs, and the guards' own refusals.
Checked<Digest> digest(const std::string& path, const std::string& root, bool sample,
                       const platform::CloudDownloadStatus& downloads = platform::systemCloudDownloadStatus());
// The same, asking isCancelled first and before every read.
Checked<Digest> digestCancellable(
    const std::string& path, const std::string& root, bool sample, const IsCancelled& isCancelled,
    const platform::CloudDownloadStatus& downloads = platform::systemCloudDownloadStatus());

// Has the kernel start reading the guarded file ahead of its full digest,
// which can then overlap with hashing another file. Opened through the same
// guards as a digest; a file they refuse is left alone. Reads nothing here.
void readAheadForDigest(const std::string& path, const std::string& root);

// The digests of every path whose project status is clear, by path as sent;
// paths without a digest are left out and a repeated path keeps its later
// digest. The files are read in parallel on the shared pool; the answer is
// the one of reading them one after another.
Digests digestCandidates(const std::vector<std::string>& paths, const std::string& root, bool sample,
                         const platform::CloudDownloadStatus& downloads = platform::systemCloudDownloadStatus());

}  // namespace corvane::safety::DuplicateFileSafety
