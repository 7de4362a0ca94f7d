/*
 * Builds a regular file's identity from what a Source reports about its path. The source only
 * supplies raw values, while read applies the type check and the time rules, so a substitute
 * source is judged exactly like the system one.
 */
#include "service/FileIdentityReader.h"

#include "platform/fs/EntryStatus.h"

namespace corvane::service::FileIdentityReader {

namespace {

std::optional<std::int64_t> positiveSeconds(std::int64_t seconds) {
  if (seconds <= 0) return std::nullopt;
  return seconds;
}

}  // namespace

std::optional<LinkStatus> SystemSource::linkStatus(const std::string& path) const {
  const auto found = platform::statEntry(path, platform::FollowLinks::no);
  if (!found) return std::nullopt;
  const auto& status = *found;
  LinkStatus result;
  result.type = platform::fileTypeOf(status.mode);
  result.device = static_cast<std::uint64_t>(status.device);
  result.inode = status.inode;
  if (status.birth) result.birthSeconds = status.birth->seconds;
  result.modificationSeconds = status.modified.seconds;
  return result;
}

const Source& systemSource() {
  // Built on the first call and kept until the program ends, so the returned reference can serve
  // as a default argument.
  static const SystemSource source;
  return source;
}

std::optional<Identity> read(const std::string& path, const Source& source) {
  const auto status = source.linkStatus(path);
  // The type is checked before privateSize is called, since that call expects a regular file.
  if (!status || !platform::isRegularFileType(status->type)) return std::nullopt;
  Identity identity;
  // The same bits as the system's unsigned device number, carried in the
  // signed field of the wire record.
  identity.device = static_cast<std::int64_t>(status->device);
  identity.inode = status->inode;
  identity.privateSize = source.privateSize(path);
  // A missing birth time does not cost the file its identity: with no birth time and a
  // modification time of 1700000000, createdAt is none and modifiedAt is 1700000000.
  identity.createdAt = status->birthSeconds ? positiveSeconds(*status->birthSeconds) : std::nullopt;
  identity.modifiedAt = positiveSeconds(status->modificationSeconds);
  return identity;
}

}  // namespace corvane::service::FileIdentityReader
