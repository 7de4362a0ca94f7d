/*
 * Measures the allocated bytes of a cache path in two ways that share their first steps: read the
 * status without following a link, settle links and plain files at once, then open the folder and
 * walk it from its descriptor. The strict measurement drops a total it could not complete and
 * reports a state instead; the lighter one keeps the partial total and clears its complete flag.
 */
#include "safety/DevToolCacheMeasurement.h"

#include <cerrno>

#include "platform/fs/EntryStatus.h"
#include "platform/fs/SystemPath.h"
#include "platform/walk/FolderSize.h"

namespace corvane::safety {

namespace {

using State = DevToolCacheMeasurement::State;

// Refuses a final link, so a folder replaced by a link after the status read fails to open instead
// of having another tree measured.
platform::UniqueFd openFolder(const std::string& path) {
  return platform::openPath(path, {.folder = true, .finalLink = platform::FollowLinks::no});
}

}  // namespace

DevToolCacheMeasurement measureDevToolCache(const std::string& path) {
  const auto info = platform::statEntry(path, platform::FollowLinks::no);
  if (!info) {
    // No such file (a text that names no file included) is missing.
    return {path, platform::namesNoFile(info.error()) ? State::missing : State::unavailable, 0};
  }
  if (info->isSymlink()) return {path, State::unavailable, 0};
  if (!info->isDirectory()) return {path, State::measured, platform::blockBytes(*info)};
  const platform::UniqueFd folder = openFolder(path);
  if (!folder) return {path, State::unavailable, 0};
  // Everything must be seen, and nothing may lie at the depth limit or below.
  const auto size = platform::measureFolder(folder.get(), static_cast<std::size_t>(kDevToolCacheMaximumDepth - 1),
                                            platform::PastDepthLimit::nothingAllowed);
  if (!size.complete) return {path, State::unavailable, 0};
  return {path, State::measured, size.bytes};
}

AllocatedSize measureAllocatedSize(const std::string& path, int depth) {
  const auto info = platform::statEntry(path, platform::FollowLinks::no);
  if (!info) {
    // Only the starting item may be absent and still count as complete; at depth 1 or more the
    // same error clears the flag.
    const bool missing = depth == 0 && (platform::namesNoFile(info.error()) || info.error() == ENOTDIR);
    return {0, missing, false, missing};
  }
  if (info->isSymlink()) return {0, true, false, false};
  if (!info->isDirectory()) return {platform::blockBytes(*info), true, false, false};

  AllocatedSize result{0, true, true, false};
  // Depth 95 is the last one listed, with 96 - 1 - 95 = 0 levels left for the walk. Stopping at 96
  // also keeps that subtraction from going negative before its cast to an unsigned type.
  if (depth > kDevToolCacheMaximumDepth - 1) {
    result.complete = false;
    return result;
  }
  const platform::UniqueFd folder = openFolder(path);
  if (!folder) {
    result.complete = false;
    return result;
  }
  // Folders below are listed down to the same depth limit.
  const auto measured = platform::measureFolder(folder.get(), static_cast<std::size_t>(kDevToolCacheMaximumDepth - 1 - depth));
  result.bytes = measured.bytes;
  result.complete = measured.complete;
  return result;
}

}  // namespace corvane::safety
