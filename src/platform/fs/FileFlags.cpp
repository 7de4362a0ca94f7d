/*
 * Maps statx attributes to flag bits, using only the status already read; an immutable and
 * append-only entry gives 0x00020000 | 0x00040000 = 0x00060000.
 */
#include "platform/fs/FileFlags.h"

#include <sys/stat.h>

namespace corvane::platform {

std::uint32_t StatxFileFlagReader::flags(const EntryStatus& status, std::string_view) const {
  std::uint32_t result = 0;
  if (status.attributes & STATX_ATTR_IMMUTABLE) result |= file_flag::systemImmutable;
  if (status.attributes & STATX_ATTR_APPEND) result |= file_flag::systemAppend;
  return result;
}

const FileFlagReader& statxFileFlagReader() {
  static const StatxFileFlagReader reader;
  return reader;
}

}  // namespace corvane::platform
