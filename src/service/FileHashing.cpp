#include "service/FileHashing.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "platform/RegularFile.h"

namespace corvane::service {

namespace {

constexpr std::size_t kReadSize = 1'000'000;
// Beyond this many threads the disk, not the digest, is the limit.
constexpr unsigned kMaxHashThreads = 8;

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::string lowercaseHex(const unsigned char* bytes, unsigned length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(length * 2, '\0');
  for (unsigned i = 0; i < length; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  return text;
}

// Hashes through the caller's buffer so that a thread hashing many files
// allocates it once.
std::optional<std::string> hashFileWith(const std::string& path, const platform::CloudDownloadStatus& downloads,
                                        std::vector<unsigned char>& buffer) {
  if (downloads.isNotDownloaded(path)) return std::nullopt;
  const platform::UniqueFd fd = platform::openRegularFileForReading(path);
  if (!fd) return std::nullopt;
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  buffer.resize(kReadSize);
  for (;;) {
    // A read interrupted by a signal counts as a failed read, like any other.
    const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(count)) != 1) return std::nullopt;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return std::nullopt;
  return lowercaseHex(digest, length);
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
