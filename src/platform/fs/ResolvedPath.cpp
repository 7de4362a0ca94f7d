/*
 * Resolves links by walking a queue of components and growing a list of resolved ones, asking
 * lstat-style about each prefix. A link's target goes back to the front of the queue, so links
 * inside targets are resolved by the same loop. Once a look-up fails, the remaining names are
 * joined as text.
 */
#include "platform/fs/ResolvedPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <deque>
#include <vector>

#include "platform/fs/EntryStatus.h"
#include "platform/fs/SystemPath.h"

namespace corvane::platform {

namespace {

// Linux gives up on a path after this many links; so do we.
constexpr int kMaxSymlinks = 40;

// Empty pieces are dropped, so "/a//b/" gives "a" and "b"; "." and ".." are kept for the caller to
// interpret.
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    const size_t slash = path.find('/', at);
    const size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > at) parts.emplace_back(path.substr(at, end - at));
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  return parts;
}

std::string joinAbsolute(const std::vector<std::string>& parts) {
  if (parts.empty()) return "/";
  std::string out;
  for (const auto& part : parts) {
    out += '/';
    out += part;
  }
  return out;
}

// readlink cuts a long target silently, so a completely filled buffer counts as possibly cut and
// is doubled for another try. Failure gives an empty text, which ends the resolution in the
// caller.
std::string readLink(const std::string& path) {
  std::string target(PATH_MAX, '\0');
  for (;;) {
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return {};
    if (static_cast<size_t>(length) < target.size()) {
      target.resize(static_cast<size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

}  // namespace

std::string currentFolder() {
  std::string buffer(PATH_MAX, '\0');
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return "/";
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

// With "/a/link" pointing to "/b/c", "/a/link/../x" becomes "/b/x": the target clears the list,
// "b" and "c" are resolved, and ".." then removes "c", not "link".
std::string resolveSymlinksInPath(std::string_view path) {
  std::string absolute(path);
  if (absolute.empty() || absolute.front() != '/') absolute = currentFolder() + "/" + absolute;

  std::deque<std::string> pending;
  for (auto& part : components(absolute)) pending.push_back(std::move(part));
  std::vector<std::string> resolved;
  int links = 0;
  // Stays set once set, even if a later ".." steps back to a part that exists.
  bool missing = false;  // from here on the rest is text

  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    if (missing) {
      resolved.push_back(std::move(part));
      continue;
    }
    resolved.push_back(part);
    const std::string candidate = joinAbsolute(resolved);
    // A component the kernel cannot look up (missing, or a text that names
    // no file) ends the resolution; the rest stays text.
    struct stat status{};
    if (statPath(candidate, status, FollowLinks::no) != 0) {
      missing = true;
      continue;
    }
    if (!S_ISLNK(status.st_mode)) continue;
    const std::string target = readLink(candidate);
    // The 41st link stops the walk, which is what ends a loop of links; that link's own name stays
    // in the result.
    if (target.empty() || ++links > kMaxSymlinks) {
      missing = true;
      continue;
    }
    // The link's name gives way to its target: a relative target continues from the link's folder,
    // an absolute one from the root.
    resolved.pop_back();
    if (target.front() == '/') resolved.clear();
    auto targetParts = components(target);
    pending.insert(pending.begin(), targetParts.begin(), targetParts.end());
  }
  return joinAbsolute(resolved);
}

}  // namespace corvane::platform
