// Files for the duplicate-file tests: exact sizes (sparse where the
// contents do not matter), reproducible contents, and stamps read the
// ordinary way to compare with.
#pragma once

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/data/Sha256.h"
#include "safety/DuplicateFileRecords.h"
#include "support/DeletionFixtures.h"

namespace corvane::testing {

inline constexpr std::int64_t kMiB = 1'048'576;

// A file of exactly `size` bytes that reads as zeros and takes no room.
inline void sizedFile(const std::string& path, std::int64_t size) {
  fs::create_directories(fs::path(path).parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::ftruncate(fd, size) != 0) std::abort();
  ::close(fd);
}

// Reproducible bytes: the same seed gives the same contents.
inline std::string patternBytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

inline std::string sha256Hex(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return platform::lowercaseHex(digest, sizeof digest);
}

inline safety::DuplicateFileSafety::Stamp statStamp(const std::string& path) {
  struct stat status{};
  if (::lstat(path.c_str(), &status) != 0) std::abort();
  return {static_cast<std::int64_t>(status.st_dev), status.st_ino,      status.st_size,
          status.st_mtim.tv_sec,                      status.st_mtim.tv_nsec, status.st_ctim.tv_sec,
          status.st_ctim.tv_nsec};
}

}  // namespace corvane::testing

// The duplicate-file tests live in the rules' namespace and use the fixtures
// by name.
namespace corvane::safety::DuplicateFileSafety {
namespace fs = std::filesystem;
using testing::kMiB;
using testing::patternBytes;
using testing::ScratchDir;
using testing::sha256Hex;
using testing::sizedFile;
using testing::writeFile;
}  // namespace corvane::safety::DuplicateFileSafety
