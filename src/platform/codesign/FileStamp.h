// What a file looks like from outside, as one comparable value: a stamp
// that is unchanged means the file was neither replaced nor written, since
// every write, rename or change of mode or owner gives the file a new ctime
// that no program can set back.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <compare>
#include <cstdint>
#include <string>

#include "platform/runtime/Clock.h"

namespace corvane::platform::codesign {

struct FileStamp {
  int error = 0;  // the errno of a failed stat; everything else is then 0
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtimeNs = 0;
  std::int64_t ctimeNs = 0;
  mode_t mode = 0;
  uid_t owner = 0;
  auto operator<=>(const FileStamp&) const = default;
};

FileStamp stampOf(const struct stat& st);
// stat of the path (links followed, as an open would).
FileStamp stampOfPath(const std::string& path);
FileStamp stampOfFd(int fd);

// File times advance in clock ticks: a file changed within the last second
// may change again without a new ctime, so it cannot stand for its contents
// yet. A missing file has no times and is never recent.
bool changedRecently(const FileStamp& stamp, const Clock& clock);

}  // namespace corvane::platform::codesign
