// Bounded reads and atomic writes for signature records and key files.
#include "platform/codesign/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs/RegularFile.h"
#include "platform/fs/SystemPath.h"

namespace corvane::platform::codesign {

std::string errnoMessage(const std::string& what, int err) { return what + ": " + std::strerror(err); }

Result<UniqueFd> openRegularFile(const std::string& path) {
  struct stat status {};
  UniqueFd fd = openRegularFileForReading(path, &status);
  if (fd) return fd;
  // status starts zeroed, so a nonzero mode shows that a stat was filled in and the file type can
  // be named as the reason; otherwise errno is.
  if (status.st_mode != 0 && !S_ISREG(status.st_mode)) return Failure{path + ": not a regular file"};
  return Failure{errnoMessage(path, errno)};
}

Result<std::string> readFdCapped(int fd, std::size_t maxSize) {
  auto data = readCapped(fd, maxSize);
  if (data) return std::move(*data);
  if (errno == EFBIG) return Failure{"larger than " + std::to_string(maxSize) + " bytes"};
  return Failure{errnoMessage("read", errno)};
}

Result<std::string> readFileCapped(const std::string& path, std::size_t maxSize) {
  auto fd = openRegularFile(path);
  if (!fd) return fd.error();
  auto data = readFdCapped(fd->get(), maxSize);
  // readFdCapped knows only the descriptor, so the path is added here; errors from openRegularFile
  // already carry it.
  if (!data) return Failure{path + ": " + data.error().message};
  return data;
}

Status writeFileAtomically(const std::string& path, std::string_view contents, mode_t mode) {
  // Beside path, so the rename stays within one file system. mkostemp replaces the X's in place,
  // leaving the real name in temp for the later calls.
  std::string temp = path + ".XXXXXX";
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd) return Failure{errnoMessage(path, errno)};
  // err arrives by value, so unlink cannot overwrite the errno being reported.
  auto fail = [&](int err) {
    ::unlink(temp.c_str());
    return Failure{errnoMessage(path, err)};
  };
  // mkostemp creates the file with mode 0600; fchmod sets the exact mode, unaffected by the umask.
  if (::fchmod(fd.get(), mode) != 0) return fail(errno);
  // write may take fewer bytes than asked, so done advances by what was accepted.
  for (std::size_t done = 0; done < contents.size();) {
    const ssize_t n = ::write(fd.get(), contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    done += static_cast<std::size_t>(n);
  }
  // Contents must reach the disk before the rename, or a crash could leave path naming an
  // incomplete file.
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  return {};
}

}  // namespace corvane::platform::codesign
