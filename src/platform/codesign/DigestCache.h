// SHA-256 of bytes and of opened files; a file's digest is remembered by the file's identity so that a
// program that connects again and again is hashed once.
#pragma once

#include <sys/types.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <set>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

#include "platform/runtime/Clock.h"
#include "platform/codesign/BoundedMap.h"

namespace corvane::platform::codesign {

using Sha256 = std::array<unsigned char, 32>;

Sha256 sha256Of(std::string_view bytes);

// Hashes the whole file behind fd with pread (the descriptor's offset is left
// alone). None when it cannot be read.
std::optional<Sha256> sha256OfFd(int fd);

// Thread-safe and bounded; the oldest entries go first. Files are keyed by
// (device, inode, size, mtime, ctime): any write or metadata change gives the
// file a new ctime, which no caller can set back. A file is hashed by one
// caller at a time; others asking for it meanwhile wait for that digest.
class DigestCache {
 public:
  explicit DigestCache(std::size_t capacity = 256, const Clock& clock = systemClock())
      : entries_(capacity), clock_(clock) {}

  // Never opens a path: the digest is always of the descriptor given.
  std::optional<Sha256> digest(int fd);
  // How many digests are remembered.
  std::size_t size() const;

 private:
  using Key = std::tuple<dev_t, ino_t, off_t, std::int64_t, std::int64_t>;
  bool changedRecently(const Key& key) const;

  BoundedMap<Key, Sha256> entries_;
  const Clock& clock_;
  std::mutex hashingMutex_;
  std::condition_variable hashed_;
  std::set<Key> hashing_;  // files being hashed right now
};

}  // namespace corvane::platform::codesign
