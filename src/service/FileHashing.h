// SHA-256 digests of file contents, one file or many.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs/CloudDownloadStatus.h"

namespace corvane::service {

// 64 lowercase hexadecimal digits of the SHA-256 of the file's bytes
// (symbolic links followed). None for a cloud placeholder that is not
// downloaded, a path that cannot be opened, anything but a regular file, or
// a failed read.
std::optional<std::string> hashFile(
    const std::string& path,
    const platform::CloudDownloadStatus& downloads = platform::systemCloudDownloadStatus());

struct PathDigest {
  std::string path;
  std::string digest;
  friend bool operator==(const PathDigest&, const PathDigest&) = default;
};

// One entry per distinct path that has a digest, in the order the paths
// first appear; paths without a digest are left out. Files are hashed in
// parallel on a bounded set of threads; the result is the same as hashing
// them one after another.
std::vector<PathDigest> hashFiles(
    const std::vector<std::string>& paths,
    const platform::CloudDownloadStatus& downloads = platform::systemCloudDownloadStatus());

}  // namespace corvane::service
