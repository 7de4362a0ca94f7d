/*
 * Decides whether a path lies in a trash folder, from a snapshot of home trash paths and mount
 * points. SystemTrashLocations::folders() fills that snapshot from the environment, the home
 * folders and the kernel's mount table, and TrashFolders::contains() then tests paths as text
 * without touching the disk. Both kinds of entry are stored in NFC, so a path in another form can
 * miss its match.
 */
#include "platform/trash/TrashLocations.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/data/PathText.h"
#include "platform/user/StandardizedPath.h"
#include "platform/data/Unicode.h"

namespace corvane::platform {

namespace {

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string decodeMountField(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // A space in a mount point arrives as \040: 0*64 + 4*8 + 0 = 32. The first digit stops at 3 so
    // the value fits a byte (\377 is 255); anything else is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const auto a = field[i + 1], b = field[i + 2], c = field[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

std::string defaultHomeTrash(std::string_view home) {
  return appendingPathComponent(home, ".local/share/Trash");
}

}  // namespace

bool TrashFolders::contains(std::string_view path) const {
  for (const auto& trash : homeTrashes)
    if (!trash.empty() && hasPathPrefix(path, trash)) return true;
  // Every "/.Trash" component whose folder is a mount point.
  for (size_t at = path.find("/.Trash"); at != std::string_view::npos;
       at = path.find("/.Trash", at + 1)) {
    const std::string_view rest = path.substr(at + 7);
    const std::string_view component = rest.substr(0, rest.find('/'));
    // Empty means exactly ".Trash", and "-1000" means ".Trash-1000"; a name such as ".Trashes" is
    // passed over and the search goes on deeper in the path.
    if (!component.empty() && !(component.front() == '-' && allDigits(component.substr(1))))
      continue;
    const std::string mount = at == 0 ? std::string("/") : std::string(path.substr(0, at));
    if (mountPoints.contains(mount)) return true;
  }
  return false;
}

std::vector<std::string> parseMountPoints(std::string_view mountinfo) {
  std::vector<std::string> points;
  size_t lineStart = 0;
  while (lineStart < mountinfo.size()) {
    size_t lineEnd = mountinfo.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = mountinfo.size();
    const std::string_view line = mountinfo.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    // Fields: id, parent, major:minor, root, mount point, ...
    size_t field = 0, at = 0;
    while (at < line.size() && field < 4) {
      const size_t space = line.find(' ', at);
      if (space == std::string_view::npos) break;
      at = space + 1;
      ++field;
    }
    // Fewer than four spaces means no mount point field; lineStart has already moved on, so
    // skipping cannot loop.
    if (field != 4) continue;
    const size_t end = line.find(' ', at);
    points.push_back(decodeMountField(line.substr(at, end == std::string_view::npos ? line.size() - at : end - at)));
  }
  return points;
}

std::string SystemTrashLocations::homeTrash() const {
  // A relative XDG_DATA_HOME is ignored like an unset one.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
    return appendingPathComponent(data, "Trash");
  return defaultHomeTrash(homes_.processHome());
}

TrashFolders SystemTrashLocations::folders() const {
  TrashFolders result;
  auto add = [&](const std::string& trash) { result.homeTrashes.push_back(nfc(standardizePath(trash, homes_))); };
  add(homeTrash());
  // Stays listed even when XDG_DATA_HOME points elsewhere; repeated entries do no harm to
  // contains().
  add(defaultHomeTrash(homes_.processHome()));
  if (auto home = homes_.userDatabaseHome()) add(defaultHomeTrash(*home));
  std::ifstream file("/proc/self/mountinfo");
  // If the table cannot be read the text is empty, and only the home trashes are recognised.
  std::stringstream text;
  text << file.rdbuf();
  for (auto& point : parseMountPoints(text.str())) result.mountPoints.insert(nfc(point));
  return result;
}

TrashLocations& systemTrashLocations() {
  static SystemTrashLocations locations(systemHomeFolders());
  return locations;
}

}  // namespace corvane::platform
