#include "service/FileIdentityReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

namespace corvane::service::FileIdentityReader {

namespace {

std::optional<std::int64_t> positiveSeconds(std::int64_t seconds) {
  if (seconds <= 0) return std::nullopt;
  return seconds;
}

// For kernels or sandboxes without statx: no birth time then.
std::optional<LinkStatus> linkStatusFromLstat(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  return LinkStatus{status.st_mode & S_IFMT, static_cast<std::uint64_t>(status.st_dev),
                    static_cast<std::uint64_t>(status.st_ino), std::nullopt,
                    static_cast<std::int64_t>(status.st_mtim.tv_sec)};
}

}  // namespace

std::optional<LinkStatus> SystemSource::linkStatus(const std::string& path) const {
  struct statx status {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW,
              STATX_TYPE | STATX_INO | STATX_MTIME | STATX_BTIME, &status) != 0) {
    if (errno == ENOSYS) return linkStatusFromLstat(path);
    return std::nullopt;
  }
  LinkStatus result;
  result.type = status.stx_mode & S_IFMT;
  result.device = makedev(status.stx_dev_major, status.stx_dev_minor);
  result.inode = status.stx_ino;
  if (status.stx_mask & STATX_BTIME) result.birthSeconds = status.stx_btime.tv_sec;
  result.modificationSeconds = status.stx_mtime.tv_sec;
  return result;
}

const Source& systemSource() {
  static const SystemSource source;
  return source;
}

std::optional<Identity> read(const std::string& path, const Source& source) {
  const auto status = source.linkStatus(path);
  if (!status || status->type != S_IFREG) return std::nullopt;
  Identity identity;
  // The same bits as the system's unsigned device number, carried in the
  // signed field of the wire record.
  identity.device = static_cast<std::int64_t>(status->device);
  identity.inode = status->inode;
  identity.privateSize = source.privateSize(path);
  identity.createdAt = status->birthSeconds ? positiveSeconds(*status->birthSeconds) : std::nullopt;
  identity.modifiedAt = positiveSeconds(status->modificationSeconds);
  return identity;
}

}  // namespace corvane::service::FileIdentityReader
