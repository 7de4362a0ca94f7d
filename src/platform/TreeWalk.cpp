/*
 * Visits a tree with an explicit stack of open folder listings, so depth costs heap and
 * descriptors rather than call stack. walkTree() hands each entry to a callback before it opens
 * that entry as a folder, and one path buffer is cut and extended as the walk moves.
 * allocatedSizeBelow() runs the same kind of loop without paths or callbacks and adds up blocks.
 */
#include "platform/TreeWalk.h"

#include <cerrno>
#include <vector>

#include "platform/DirectoryStream.h"

namespace corvane::platform {

namespace {

struct Frame {
  DirectoryStream stream;
  size_t pathLength;
};

void appendName(std::string& path, const std::string& name) {
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
}

}  // namespace

bool walkTree(int folderFd, const std::string& folderPath, const EntryStatus& folderStatus,
              const TreeWalkOptions& options, const TreeWalkCallbacks& callbacks) {
  std::string path = folderPath;
  std::vector<Frame> stack;
  {
    DirectoryStream top = listAgain(folderFd);
    // A top folder that cannot be listed still counts as a finished walk unless the callback stops
    // it.
    if (top.error()) return callbacks.failure(path, top.error()) != WalkStep::stop;
    stack.push_back({std::move(top), path.size()});
  }
  while (!stack.empty()) {
    Frame& frame = stack.back();
    path.resize(frame.pathLength);
    auto entry = frame.stream.next();
    if (!entry) {
      const int error = frame.stream.error();
      // The path was just cut back, so the failure names the folder and not its last entry.
      if (error && callbacks.failure(path, error) == WalkStep::stop) return false;
      stack.pop_back();
      continue;
    }
    const int fd = frame.stream.fd();
    appendName(path, entry->name);
    const auto status = statEntry(fd, entry->name, FollowLinks::no);
    if (!status) {
      if (callbacks.failure(path, status.error) == WalkStep::stop) return false;
      continue;
    }
    // The entry borrows name, path and status from this pass of the loop, so a callback that keeps
    // them must copy.
    const WalkStep step = callbacks.entry(TreeEntry{fd, entry->name, path, status.status});
    if (step == WalkStep::stop) return false;
    if (step == WalkStep::skipChildren || !status.status.isDirectory()) continue;
    if (options.stayOnMount && !status.status.sameMount(folderStatus)) continue;
    auto child = openFolderAt(fd, entry->name, status.status);
    if (!child.fd) {
      if (callbacks.failure(path, child.error) == WalkStep::stop) return false;
      continue;
    }
    DirectoryStream stream(std::move(child.fd));
    if (stream.error()) {
      if (callbacks.failure(path, stream.error()) == WalkStep::stop) return false;
      continue;
    }
    // This may move the frames, so the reference taken at the top of the loop ends here.
    stack.push_back({std::move(stream), path.size()});
  }
  return true;
}

std::int64_t allocatedSizeBelow(int folderFd) {
  // Sizes need no paths and no flags, so this walk stays lean: the entry type
  // from the listing spares a status read for links.
  std::int64_t total = 0;
  std::vector<DirectoryStream> stack;
  stack.push_back(listAgain(folderFd));
  while (!stack.empty()) {
    auto entry = stack.back().next();
    if (!entry) {
      stack.pop_back();
      continue;
    }
    if (entry->type == DT_LNK) continue;
    const int fd = stack.back().fd();
    const auto status = statEntry(fd, entry->name, FollowLinks::no);
    // Catches links whose type the listing left unknown.
    if (!status || status.status.isSymlink()) continue;
    if (status.status.isDirectory()) {
      auto child = openFolderAt(fd, entry->name, status.status);
      if (child.fd) stack.emplace_back(std::move(child.fd));
      continue;
    }
    // 8 blocks add 4096 bytes.
    if (status.status.blocks > 0) total += static_cast<std::int64_t>(status.status.blocks) * 512;
  }
  return total;
}

}  // namespace corvane::platform
