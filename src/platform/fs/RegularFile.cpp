#include "platform/fs/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/fs/SystemPath.h"

namespace corvane::platform {

UniqueFd openRegularFileForReading(const std::string& path, struct stat* status) {
  // O_NONBLOCK: opening a FIFO without a writer would otherwise wait forever.
  UniqueFd fd = openPath(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (!fd) return {};
  struct stat own {};
  struct stat& result = status ? *status : own;
  if (::fstat(fd.get(), &result) != 0 || !S_ISREG(result.st_mode)) return {};
  // A few network and user-space file systems honour O_NONBLOCK on regular
  // files; reads must wait for data there rather than fail.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return {};
  return fd;
}

}  // namespace corvane::platform
