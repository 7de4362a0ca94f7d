#include "platform/user/StandardizedPath.h"

#include "platform/fs/EntryStatus.h"
#include "platform/fs/ResolvedPath.h"

namespace corvane::platform {

std::string standardizePath(std::string_view path, const HomeFolders& homes) {
  return standardizeFilePath(expandTilde(path, homes));
}

std::string standardizeFilePath(std::string_view path) {
  if (path.empty()) return {};
  const bool absolute = path.front() == '/';
  // Built in place as "/name/name...", one allocation however deep the path:
  // walks standardise the path of every entry they meet.
  std::string out;
  out.reserve(path.size() + 1);
  std::string_view rest(path);
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == ".." && absolute) {
      // The kernel takes ".." from the folder it has reached, the real
      // parent when the path so far went through a link; so does this,
      // whenever the path so far names something. Otherwise it is text.
      if (!out.empty()) {
        if (statEntry(out, FollowLinks::yes)) {
          out = resolveSymlinksInPath(out);
          if (out == "/") out.clear();
        }
      }
      out.resize(out.empty() ? 0 : out.rfind('/'));
      continue;
    }
    out += '/';
    out += part;
  }
  if (absolute) return out.empty() ? "/" : out;
  return out.empty() ? out : out.substr(1);
}

}  // namespace corvane::platform
