// File digests for signature checks.
#include "platform/codesign/DigestCache.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <vector>

namespace corvane::platform::codesign {
namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

std::int64_t nanoseconds(const timespec& t) { return std::int64_t{t.tv_sec} * kNsPerSecond + t.tv_nsec; }

std::optional<std::tuple<dev_t, ino_t, off_t, std::int64_t, std::int64_t>> identityOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return std::tuple{st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

}  // namespace

Sha256 sha256Of(std::string_view bytes) {
  Sha256 digest{};
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), nullptr, EVP_sha256(), nullptr);
  return digest;
}

std::optional<Sha256> sha256OfFd(int fd) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  std::vector<unsigned char> buffer(1 << 16);
  for (off_t offset = 0;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    if (EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n)) != 1) return std::nullopt;
    offset += n;
  }
  Sha256 digest{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &size) != 1 || size != digest.size()) return std::nullopt;
  return digest;
}

// File times advance in clock ticks: a file changed within the last second
// may change again without a new ctime, so its digest is not remembered yet.
bool DigestCache::changedRecently(const Key& key) const {
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       clock_.wallNow().time_since_epoch()).count();
  return now - std::get<4>(key) < kNsPerSecond;
}

std::size_t DigestCache::size() const { return entries_.size(); }

std::optional<Sha256> DigestCache::digest(int fd) {
  const auto before = identityOf(fd);
  if (!before) return std::nullopt;
  {
    // One hash per file at a time: whoever asks while it is being hashed
    // waits for that digest instead of reading the file a second time.
    std::unique_lock lock(hashingMutex_);
    for (;;) {
      if (auto known = entries_.find(*before)) return known;
      if (hashing_.insert(*before).second) break;
      hashed_.wait(lock);
    }
  }
  auto digest = sha256OfFd(fd);
  // A file that changed while it was read has no digest to remember.
  const bool unchanged = digest && identityOf(fd) == before;
  if (unchanged && !changedRecently(*before)) entries_.insert(*before, *digest);
  {
    std::lock_guard lock(hashingMutex_);
    hashing_.erase(*before);
  }
  hashed_.notify_all();
  if (!unchanged) return std::nullopt;
  return digest;
}

}  // namespace corvane::platform::codesign
