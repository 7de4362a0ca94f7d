#include "safety/DevToolCacheMeasurement.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <limits>

#include "platform/walk/FolderLister.h"
#include "platform/walk/FolderSize.h"
#include "platform/data/PathText.h"
#include "platform/fs/SystemPath.h"

namespace corvane::safety {

namespace {

using State = DevToolCacheMeasurement::State;

std::int64_t blockBytes(const struct stat& info) {
  return info.st_blocks > 0 ? static_cast<std::int64_t>(info.st_blocks) * 512 : 0;
}

std::int64_t saturatingAdd(std::int64_t total, std::int64_t bytes) {
  constexpr auto maximum = std::numeric_limits<std::int64_t>::max();
  return bytes > maximum - total ? maximum : total + bytes;
}

}  // namespace

std::string_view rawValue(State state) {
  switch (state) {
    case State::measured: return "measured";
    case State::missing: return "missing";
    case State::unavailable: return "unavailable";
  }
  return "unavailable";
}

std::optional<State> fromRawValue(std::string_view text, State*) {
  for (State state : {State::measured, State::missing, State::unavailable})
    if (rawValue(state) == text) return state;
  return std::nullopt;
}

DevToolCacheMeasurement DevToolCacheMeasurement::measure(const std::string& path) {
  struct stat info {};
  if (const int error = platform::statPath(path, info, platform::FollowLinks::no)) {
    // No such file (a text that names no file included) is missing.
    return {path, platform::namesNoFile(error) ? State::missing : State::unavailable, 0};
  }
  if (S_ISLNK(info.st_mode)) return {path, State::unavailable, 0};
  const auto size = treeSize(path, 0);
  if (size) return {path, State::measured, *size < 0 ? 0 : *size};
  return {path, State::unavailable, 0};
}

platform::Result<std::int64_t> DevToolCacheMeasurement::treeSize(const std::string& path, int depth) {
  if (depth >= kMaximumDepth)
    return platform::domainError(platform::error_domain::cocoa, platform::cocoa_code::fileReadUnknown, {});
  struct stat info {};
  if (const int error = platform::statPath(path, info, platform::FollowLinks::no))
    return platform::fileReadError(error, path);
  if (S_ISLNK(info.st_mode)) return std::int64_t{0};
  if (!S_ISDIR(info.st_mode)) return blockBytes(info);

  const auto listing = platform::systemFolderLister().list(path);
  if (listing.error != 0) return platform::fileReadError(listing.error, path);
  std::int64_t total = 0;
  for (const auto& entry : listing.entries) {
    auto child = treeSize(platform::appendingPathComponent(path, entry.name), depth + 1);
    if (!child) return std::move(child).error();
    total = saturatingAdd(total, *child);
  }
  return total;
}

DevToolCacheMeasurement::AllocatedSize DevToolCacheMeasurement::allocatedSize(const std::string& path, int depth) {
  struct stat info {};
  if (const int error = platform::statPath(path, info, platform::FollowLinks::no)) {
    const bool missing = depth == 0 && (platform::namesNoFile(error) || error == ENOTDIR);
    return {0, missing, false, missing};
  }
  if (S_ISLNK(info.st_mode)) return {0, true, false, false};
  if (!S_ISDIR(info.st_mode)) return {blockBytes(info), true, false, false};

  AllocatedSize result{0, true, true, false};
  if (depth > kMaximumDepth - 1) {
    result.complete = false;
    return result;
  }
  const platform::UniqueFd folder =
      platform::openPath(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (!folder) {
    result.complete = false;
    return result;
  }
  // Folders below are listed down to the same depth limit.
  const auto measured = platform::measureFolder(folder.get(), static_cast<std::size_t>(kMaximumDepth - 1 - depth));
  result.bytes = measured.bytes;
  result.complete = measured.complete;
  return result;
}

}  // namespace corvane::safety
