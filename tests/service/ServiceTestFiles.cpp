/*
 * Prepares folders with a chosen mode and paths with a fixed time for the service tests.
 */
#include "service/ServiceTestFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace corvane::service::testing {

void makeFolders(const std::string& path, mode_t mode) {
  // The mode goes to the last folder only; parents made on the way keep their defaults.
  std::filesystem::create_directories(path);
  ::chmod(path.c_str(), mode);
}

void setModificationTime(const std::string& path, std::int64_t seconds) {
  const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::runtime_error("utimensat failed for " + path);
  }
}

}  // namespace corvane::service::testing
