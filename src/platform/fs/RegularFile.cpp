#include "platform/fs/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/fs/SystemPath.h"

namespace corvane::platform {

UniqueFd openRegularFileForReading(const std::string& path, struct stat* status) {
  // O_NONBLOCK: opening a FIFO without a writer would otherwise wait forever.
  UniqueFd fd = openPath(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (!fd) return {};
  struct stat own {};
  struct stat& result = status ? *status : own;
  int error = 0;
  if (::fstat(fd.get(), &result) != 0) {
    error = errno;
  } else if (!S_ISREG(result.st_mode)) {
    error = S_ISDIR(result.st_mode) ? EISDIR : EINVAL;
  } else {
    // A few network and user-space file systems honour O_NONBLOCK on regular
    // files; reads must wait for data there rather than fail.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
  }
  if (error == 0) return fd;
  fd.reset();
  errno = error;
  return {};
}

UniqueFd openRegularFileForReading(const std::string& path, std::uint64_t& size) {
  struct stat status {};
  UniqueFd fd = openRegularFileForReading(path, &status);
  if (fd) size = static_cast<std::uint64_t>(status.st_size);
  return fd;
}

namespace {

// Reads into text until the end or until it holds `limit` bytes.
bool readUpTo(int fd, std::size_t limit, std::string& text) {
  char chunk[65536];
  while (text.size() < limit) {
    const std::size_t wanted = std::min(sizeof chunk, limit - text.size());
    const ssize_t got = ::read(fd, chunk, wanted);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

}  // namespace

std::optional<std::string> readCapped(int fd, std::size_t maxSize) {
  std::string text;
  // One byte past the cap tells a file of exactly maxSize bytes from a
  // larger one.
  if (!readUpTo(fd, maxSize + 1, text)) return std::nullopt;
  if (text.size() > maxSize) {
    errno = EFBIG;
    return std::nullopt;
  }
  return text;
}

std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxSize) {
  struct stat status {};
  const UniqueFd fd = openRegularFileForReading(path, &status);
  if (!fd) return std::nullopt;
  if (status.st_size < 0 || static_cast<std::size_t>(status.st_size) > maxSize) return std::nullopt;
  return readCapped(fd.get(), maxSize);
}

std::optional<std::string> readKernelFile(const std::string& path, std::size_t limit) {
  const UniqueFd fd = openPath(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (!fd) return std::nullopt;
  std::string text;
  if (!readUpTo(fd.get(), limit, text)) return std::nullopt;
  return text;
}

}  // namespace corvane::platform
