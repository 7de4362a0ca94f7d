/*
 * Cuts and joins paths purely as text, without asking the file system, so "." and ".." are treated
 * like any other name. Most of the care goes into the root and repeated slashes, where plain
 * cutting at the last "/" would give an empty folder or name.
 */
#include "platform/data/PathText.h"

namespace corvane::platform {

std::string lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // Without this the cut after the last slash would leave an empty name for the root.
  if (path == "/") return "/";
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string deletingPathExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  const size_t slash = name.rfind('/');
  // A dot before the last slash belongs to a folder ("a.b/c"), and one right after it starts a
  // hidden name ("/x/.rc"); neither begins an extension.
  if (dot == std::string_view::npos || dot == 0 || (slash != std::string_view::npos && dot <= slash + 1))
    return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string appendingPathComponent(std::string_view folder, std::string_view name) {
  std::string out(folder);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  // An empty folder adds no "/", so the result stays relative.
  if (out.empty()) return std::string(name);
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

bool hasPathPrefix(std::string_view path, std::string_view prefix) {
  if (!path.starts_with(prefix)) return false;
  if (path.size() == prefix.size()) return true;
  // The root already ends in the separator: in "/usr" the character after the prefix is 'u', which
  // the last test would refuse. That test keeps "/ab" from matching "/a".
  if (prefix == "/") return true;
  return path[prefix.size()] == '/';
}

PathSplit splitParent(std::string_view path) {
  if (path.empty()) return {};
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return {"/", ""};
  const size_t slash = path.rfind('/');
  // A bare name lies in the current folder, and "." can be opened where an empty text could not.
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
  // Unlike splitParent, a bare name gives an empty text here, not ".".
  if (slash == std::string_view::npos) return {};
  std::string_view folder = path.substr(0, slash);
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  return folder.empty() ? "/" : std::string(folder);
}

}  // namespace corvane::platform
