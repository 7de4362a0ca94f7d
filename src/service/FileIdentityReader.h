// The identity of a regular file: device, inode, private size and its
// creation and modification times, read without following a symbolic link.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::service::FileIdentityReader {

struct Identity {
  std::int64_t device = 0;
  std::uint64_t inode = 0;
  // Bytes that belong to this file alone; none where the file system does
  // not report it.
  std::optional<std::int64_t> privateSize;
  // Whole seconds since 1970; none when the time is 0 or before 1970.
  std::optional<std::int64_t> createdAt;
  std::optional<std::int64_t> modifiedAt;

  friend bool operator==(const Identity&, const Identity&) = default;
};

// What the file system says about the item at a path itself.
struct LinkStatus {
  mode_t type = 0;  // the S_IFMT bits
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::optional<std::int64_t> birthSeconds;  // none without a birth time
  std::int64_t modificationSeconds = 0;
};

class Source {
 public:
  virtual ~Source() = default;
  // Status of the item itself (a link is not followed); none on failure.
  virtual std::optional<LinkStatus> linkStatus(const std::string& path) const = 0;
  // The private size of a regular file; none when not reported.
  virtual std::optional<std::int64_t> privateSize(const std::string& path) const = 0;
};

// statx without following links, birth time where the file system keeps
// one; Linux reports no private sizes.
class SystemSource final : public Source {
 public:
  std::optional<LinkStatus> linkStatus(const std::string& path) const override;
  std::optional<std::int64_t> privateSize(const std::string&) const override { return std::nullopt; }
};

const Source& systemSource();

// None when the path cannot be examined or is not a regular file (folders,
// symbolic links, devices, sockets and pipes have no identity).
std::optional<Identity> read(const std::string& path, const Source& source = systemSource());

}  // namespace corvane::service::FileIdentityReader
