#include "platform/data/PathText.h"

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

std::string standardizePath(std::string_view path, const HomeFolders& homes) {
  if (path.empty()) return {};
  const std::string expanded = expandTilde(path, homes);
  const bool absolute = !expanded.empty() && expanded.front() == '/';
  // Built in place as "/name/name...", one allocation however deep the path:
  // walks standardise the path of every entry they meet.
  std::string out;
  out.reserve(expanded.size() + 1);
  std::string_view rest(expanded);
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
        struct stat status{};
        if (statPath(out, status, FollowLinks::yes) == 0) {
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

std::string resolveSymlinksInPath(std::string_view path) {
  std::string absolute(path);
  if (absolute.empty() || absolute.front() != '/') absolute = currentFolder() + "/" + absolute;

  std::deque<std::string> pending;
  for (auto& part : components(absolute)) pending.push_back(std::move(part));
  std::vector<std::string> resolved;
  int links = 0;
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
    if (target.empty() || ++links > kMaxSymlinks) {
      missing = true;
      continue;
    }
    resolved.pop_back();
    if (target.front() == '/') resolved.clear();
    auto targetParts = components(target);
    pending.insert(pending.begin(), targetParts.begin(), targetParts.end());
  }
  return joinAbsolute(resolved);
}

std::string lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string deletingPathExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  const size_t slash = name.rfind('/');
  if (dot == std::string_view::npos || dot == 0 || (slash != std::string_view::npos && dot <= slash + 1))
    return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string appendingPathComponent(std::string_view folder, std::string_view name) {
  std::string out(folder);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  if (out.empty()) return std::string(name);
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

bool hasPathPrefix(std::string_view path, std::string_view prefix) {
  if (!path.starts_with(prefix)) return false;
  if (path.size() == prefix.size()) return true;
  if (prefix == "/") return true;
  return path[prefix.size()] == '/';
}

PathSplit splitParent(std::string_view path) {
  if (path.empty()) return {};
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return {"/", ""};
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {".", std::string(path)};
  std::string_view folder = path.substr(0, slash);
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  return {folder.empty() ? "/" : std::string(folder), std::string(path.substr(slash + 1))};
}

}  // namespace corvane::platform

namespace corvane::platform {

std::string deletingLastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  std::string_view folder = path.substr(0, slash);
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  return folder.empty() ? "/" : std::string(folder);
}

}  // namespace corvane::platform
