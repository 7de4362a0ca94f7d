#include "service/FileHashing.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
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

// A file this large is read on a second thread while the calling thread
// hashes: copying the bytes out of the page cache then overlaps with the
// digest instead of adding to it.
constexpr off_t kOverlapFrom = 8 * static_cast<off_t>(kReadSize);
// The one buffer is cut into this many slices, filled and hashed in turn.
constexpr std::size_t kSlices = 4;
constexpr std::size_t kSliceSize = kReadSize / kSlices;

// Reads one after another until a read gives 0 (the end) or fails.
bool hashInTurn(int fd, std::vector<unsigned char>& buffer, platform::Sha256& sha) {
  for (off_t offset = 0;;) {
    // A read interrupted by a signal counts as a failed read, like any other.
    const ssize_t count = platform::readAt(fd, buffer.data(), buffer.size(), offset);
    if (count < 0) return false;
    if (count == 0) return true;
    if (!sha.update(buffer.data(), static_cast<size_t>(count))) return false;
    offset += count;
  }
}

// The same reads, made by a reader thread into the slices of the buffer
// while this thread hashes the slices already filled, in file order.
bool hashOverlapped(int fd, std::vector<unsigned char>& buffer, platform::Sha256& sha) {
  std::mutex mutex;
  std::condition_variable changed;
  std::array<ssize_t, kSlices> counts{};
  std::size_t filled = 0;    // slices read so far
  std::size_t consumed = 0;  // slices hashed (or given up) so far
  bool stop = false;         // the hashing side has given up
  std::jthread reader;
  try {
    reader = std::jthread([&] {
      for (off_t offset = 0;; ) {
        std::size_t slice;
        {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return stop || filled - consumed < kSlices; });
          if (stop) return;
          slice = filled % kSlices;
        }
        const ssize_t count = platform::readAt(fd, buffer.data() + slice * kSliceSize, kSliceSize, offset);
        {
          std::lock_guard lock(mutex);
          counts[slice] = count;
          ++filled;
        }
        changed.notify_all();
        if (count <= 0) return;
        offset += count;
      }
    });
  } catch (const std::system_error&) {
    return hashInTurn(fd, buffer, sha);  // no thread to spare: one after another
  }
  bool ok = true;
  for (;;) {
    ssize_t count;
    std::size_t slice;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return filled > consumed; });
      slice = consumed % kSlices;
      count = counts[slice];
    }
    if (count < 0) ok = false;
    if (count <= 0) break;
    if (!sha.update(buffer.data() + slice * kSliceSize, static_cast<size_t>(count))) {
      ok = false;
      break;
    }
    {
      std::lock_guard lock(mutex);
      ++consumed;
    }
    changed.notify_all();
  }
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  changed.notify_all();
  return ok;
}

// Hashes through the caller's buffer so that a thread hashing many files
// allocates it once.
std::optional<std::string> hashFileWith(const std::string& path, const platform::CloudDownloadStatus& downloads,
                                        std::vector<unsigned char>& buffer) {
  if (downloads.isNotDownloaded(path)) return std::nullopt;
  std::uint64_t size = 0;
  const platform::UniqueFd fd = platform::openRegularFileForReading(path, size);
  if (!fd) return std::nullopt;
  platform::adviseSequentialReading(fd.get());

  platform::Sha256 sha;
  buffer.resize(kReadSize);
  // The size only picks the way of reading: either reads to the end.
  const bool read = size >= static_cast<std::uint64_t>(kOverlapFrom) ? hashOverlapped(fd.get(), buffer, sha)
                                                                      : hashInTurn(fd.get(), buffer, sha);
  if (!read) return std::nullopt;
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
