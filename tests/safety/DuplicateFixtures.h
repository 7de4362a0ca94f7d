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
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// Read in blocks, not byte by byte: these files are a mebibyte, read many
// times, and byte-wise reading crawls under the thread sanitizer.
inline std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}
inline std::string hashOf(const std::string& path) { return sha256Hex(contents(path)); }

// The copies of one content below the home folder: the keep file and
// `copies` more.
inline std::vector<std::string> duplicateGroup(const std::string& home, const std::string& folder, int copies,
                                               std::uint32_t seed) {
  const std::string bytes = patternBytes(kMiB + seed, seed);
  std::vector<std::string> paths;
  for (int i = 0; i <= copies; ++i) {
    paths.push_back(home + "/" + folder + "/copy" + std::to_string(i) + ".bin");
    writeFile(paths.back(), bytes);
  }
  return paths;
}

// A plan as the client would send it from fresh digests: the first path
// kept, the others removed.
inline safety::DuplicateFileSafety::Plan planFor(const std::vector<std::string>& paths) {
  safety::DuplicateFileSafety::Plan plan{hashOf(paths[0]), {paths[0], statStamp(paths[0])}, {}};
  for (std::size_t i = 1; i < paths.size(); ++i) plan.remove.push_back({paths[i], statStamp(paths[i])});
  return plan;
}

}  // namespace corvane::testing

// The duplicate-file tests live in the rules' namespace and use the fixtures
// by name.
namespace corvane::safety::DuplicateFileSafety {
namespace fs = std::filesystem;
using testing::contents;
using testing::hashOf;
using testing::kMiB;
using testing::patternBytes;
using testing::planFor;
using testing::ScratchDir;
using testing::sha256Hex;
using testing::sizedFile;
using testing::writeFile;
}  // namespace corvane::safety::DuplicateFileSafety
