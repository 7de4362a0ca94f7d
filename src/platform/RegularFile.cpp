#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace corvane::platform {

UniqueFd openRegularFileForReading(const std::string& path, struct stat* status) {
  // O_NONBLOCK: opening a FIFO without a writer would otherwise wait forever.
  // It has no effect on reads of regular files, the only kind kept.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return {};
  struct stat own {};
  struct stat& result = status ? *status : own;
  if (::fstat(fd.get(), &result) != 0 || !S_ISREG(result.st_mode)) return {};
  return fd;
}

}  // namespace corvane::platform
