/*
 * Turns stat results into comparable stamps and judges how fresh they are. The path and descriptor
 * variants both fill a stamp through stampOf, or return one that carries just the errno.
 */
#include "platform/codesign/FileStamp.h"

#include <cerrno>
#include <chrono>

namespace corvane::platform::codesign {
namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

std::int64_t nanoseconds(const timespec& t) { return std::int64_t{t.tv_sec} * kNsPerSecond + t.tv_nsec; }

FileStamp failed(int error) {
  FileStamp stamp;
  stamp.error = error;
  return stamp;
}

}  // namespace

FileStamp stampOf(const struct stat& st) {
  // Positional, so the order must follow FileStamp's fields; the leading 0 is error.
  return FileStamp{0,        st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim),
                   st.st_mode, st.st_uid};
}

FileStamp stampOfPath(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? stampOf(st) : failed(errno);
}

FileStamp stampOfFd(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? stampOf(st) : failed(errno);
}

bool changedRecently(const FileStamp& stamp, const Clock& clock) {
  if (stamp.error != 0) return false;
  const auto now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(clock.wallNow().time_since_epoch()).count();
  // A ctime 0.9 s old is recent, one exactly 1 s old is not; a ctime ahead of the clock gives a
  // negative age and counts as recent.
  return now - stamp.ctimeNs < kNsPerSecond;
}

}  // namespace corvane::platform::codesign
