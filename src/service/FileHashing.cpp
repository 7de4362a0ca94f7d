#include "service/FileHashing.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "platform/fs/NoFollowOpen.h"
#include "platform/fs/RegularFile.h"
#include "platform/data/Sha256.h"

namespace corvane::service {

namespace {

constexpr std::size_t kReadSize = 1'000'000;
// Beyond this many threads the disk, not the digest, is the limit.
constexpr unsigned kMaxHashThreads = 8;

// Hashes through the caller's buffer so that a thread hashing many files
// allocates it once.
std::optional<std::string> hashFileWith(const std::string& path, const platform::CloudDownloadStatus& downloads,
                                        std::vector<unsigned char>& buffer) {
  if (downloads.isNotDownloaded(path)) return std::nullopt;
  const platform::UniqueFd fd = platform::openRegularFileForReading(path);
  if (!fd) return std::nullopt;
  platform::adviseSequentialReading(fd.get());

  platform::Sha256 sha;
  buffer.resize(kReadSize);
  for (off_t offset = 0;;) {
    // A read interrupted by a signal counts as a failed read, like any other.
    const ssize_t count = platform::readAt(fd.get(), buffer.data(), buffer.size(), offset);
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    if (!sha.update(buffer.data(), static_cast<size_t>(count))) return std::nullopt;
    offset += count;
  }
  const auto digest = sha.finish();
  if (!digest) return std::nullopt;
  return platform::lowercaseHex(digest->data(), digest->size());
}

}  // namespace

std::optional<std::string> hashFile(const std::string& path, const platform::CloudDownloadStatus& downloads) {
  std::vector<unsigned char> buffer;
  return hashFileWith(path, downloads, buffer);
}

std::vector<PathDigest> hashFiles(const std::vector<std::string>& paths,
                                  const platform::CloudDownloadStatus& downloads) {
  std::vector<const std::string*> distinct;
  distinct.reserve(paths.size());
  std::unordered_set<std::string_view> seen;
  for (const std::string& path : paths) {
    if (seen.insert(path).second) distinct.push_back(&path);
  }

  std::vector<std::optional<std::string>> digests(distinct.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    std::vector<unsigned char> buffer;
    for (std::size_t i = next++; i < distinct.size(); i = next++) {
      digests[i] = hashFileWith(*distinct[i], downloads, buffer);
    }
  };
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threadCount = std::min<std::size_t>({distinct.size(), hardware, kMaxHashThreads});
  if (threadCount <= 1) {
    work();
  } else {
    std::vector<std::jthread> helpers;
    helpers.reserve(threadCount - 1);
    for (std::size_t i = 1; i < threadCount; ++i) {
      try {
        helpers.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // fewer threads; the calling thread still takes every path left
      }
    }
    work();
  }

  std::vector<PathDigest> result;
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    if (digests[i]) result.push_back({*distinct[i], std::move(*digests[i])});
  }
  return result;
}

}  // namespace corvane::service
