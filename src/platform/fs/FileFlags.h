// File flags with the bit values of the original platform. Linux reports the
// immutable and append-only attributes; a reader can be injected to present
// the flags Linux lacks.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/fs/EntryStatus.h"

namespace corvane::platform {

namespace file_flag {
inline constexpr std::uint32_t userImmutable = 0x00000002;
inline constexpr std::uint32_t userAppend = 0x00000004;
inline constexpr std::uint32_t systemImmutable = 0x00020000;
inline constexpr std::uint32_t systemAppend = 0x00040000;
inline constexpr std::uint32_t systemRestricted = 0x00080000;
inline constexpr std::uint32_t systemNoUnlink = 0x00100000;
// The four flags only the system may set.
inline constexpr std::uint32_t systemMask = 0x001E0000;
}  // namespace file_flag

class FileFlagReader {
 public:
  virtual ~FileFlagReader() = default;
  // The flags of the entry whose status was just read; the path names it.
  virtual std::uint32_t flags(const EntryStatus& status, std::string_view path) const = 0;
};

// Linux attributes: immutable and append-only can only be set with
// CAP_LINUX_IMMUTABLE, so they count as the system flags.
class StatxFileFlagReader final : public FileFlagReader {
 public:
  std::uint32_t flags(const EntryStatus& status, std::string_view path) const override;
};

const FileFlagReader& statxFileFlagReader();

}  // namespace corvane::platform
