#include "platform/trash/Trash.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "platform/walk/DirectoryStream.h"
#include "platform/data/PathText.h"
#include "platform/user/StandardizedPath.h"
#include "platform/fs/SystemPath.h"
#include "platform/runtime/ProcessLog.h"
#include "platform/walk/TreeRemoval.h"
#include "platform/fs/UniqueFd.h"

namespace corvane::platform {

namespace {

constexpr size_t kNameMax = 255;
constexpr std::string_view kInfoSuffix = ".trashinfo";
// A clashing name is tried with the numbers 2 to kNumberedAttempts, then
// with a random tag, so that a move costs a few probes however many items of
// that name the Trash holds. 40 random bits make a clash of every random
// attempt unthinkable; the bound only keeps a broken folder from looping.
constexpr int kNumberedAttempts = 4;
constexpr int kMaxAttempts = kNumberedAttempts + 32;

// One usable trash folder: its "files" and "info" sub-folders, held.
struct TrashFolder {
  UniqueFd files;
  UniqueFd info;
  EntryStatus filesStatus;
};

FileError noTrashError(const std::string& path) {
  return domainError(error_domain::cocoa, cocoa_code::featureUnsupported,
                     "\u201C" + lastPathComponent(path) +
                         "\u201D couldn\u2019t be moved to the Trash because no Trash folder can take it.");
}

// Opens (creating with mode 0700 when missing) a folder inside a held one;
// it must be a real folder, not a link, owned by us.
UniqueFd ownFolderAt(int parentFd, const std::string& name) {
  if (::mkdirat(parentFd, name.c_str(), 0700) != 0 && errno != EEXIST) return {};
  const auto status = statEntry(parentFd, name, FollowLinks::no);
  if (!status || !status->isDirectory() || status->owner != ::geteuid()) return {};
  auto opened = openFolderAt(parentFd, name, *status);
  if (!opened) return {};
  return std::move(*opened);
}

std::optional<TrashFolder> trashFolderIn(UniqueFd trashFd) {
  if (!trashFd) return std::nullopt;
  TrashFolder folder;
  folder.files = ownFolderAt(trashFd.get(), "files");
  folder.info = ownFolderAt(trashFd.get(), "info");
  if (!folder.files || !folder.info) return std::nullopt;
  const auto status = statEntry(folder.files.get(), "", FollowLinks::no);
  if (!status) return std::nullopt;
  folder.filesStatus = *status;
  return folder;
}

// The home trash, created with its parents when missing. The path comes from
// the environment, not from a request, so links along it are followed.
std::optional<TrashFolder> homeTrashFolder(const std::string& trashPath) {
  if (trashPath.empty() || trashPath.front() != '/') return std::nullopt;
  UniqueFd current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  const std::string standardized = standardizeFilePath(trashPath);
  size_t at = 1;
  while (current && at <= standardized.size()) {
    size_t slash = standardized.find('/', at);
    if (slash == std::string::npos) slash = standardized.size();
    const std::string part = standardized.substr(at, slash - at);
    at = slash + 1;
    if (part.empty()) continue;
    const bool last = at > standardized.size();
    if (::mkdirat(current.get(), part.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    UniqueFd next(::openat(current.get(), part.c_str(),
                           O_PATH | O_DIRECTORY | O_CLOEXEC | (last ? O_NOFOLLOW : 0)));
    current = std::move(next);
  }
  if (!current) return std::nullopt;
  const auto status = statEntry(current.get(), "", FollowLinks::no);
  if (!status || status->owner != ::geteuid()) return std::nullopt;
  return trashFolderIn(std::move(current));
}

// The top folder of the mount that holds the folder, found by going up
// while ".." stays on the same mount.
UniqueFd mountTop(int folderFd) {
  UniqueFd current(::openat(folderFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current) return {};
  auto currentStatus = statEntry(current.get(), "", FollowLinks::no);
  if (!currentStatus) return {};
  for (;;) {
    UniqueFd parent(::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent) return current;
    const auto parentStatus = statEntry(parent.get(), "", FollowLinks::no);
    if (!parentStatus || !parentStatus->sameMount(*currentStatus) ||
        parentStatus->sameFile(*currentStatus))
      return current;
    current = std::move(parent);
    currentStatus = parentStatus;
  }
}

std::vector<TrashFolder> topTrashFolders(int folderFd) {
  std::vector<TrashFolder> folders;
  UniqueFd top = mountTop(folderFd);
  if (!top) return folders;
  const std::string uid = std::to_string(::geteuid());
  // "$topdir/.Trash": a sticky folder, not a link, holding one folder per user.
  if (const auto shared = statEntry(top.get(), ".Trash", FollowLinks::no);
      shared && shared->isDirectory() && (shared->mode & S_ISVTX)) {
    auto opened = openFolderAt(top.get(), ".Trash", *shared);
    if (opened) {
      if (auto folder = trashFolderIn(ownFolderAt(opened->get(), uid)))
        folders.push_back(std::move(*folder));
    }
  }
  if (auto folder = trashFolderIn(ownFolderAt(top.get(), ".Trash-" + uid)))
    folders.push_back(std::move(*folder));
  return folders;
}

std::string localDate(const Clock& clock) {
  const std::time_t now = std::chrono::system_clock::to_time_t(clock.wallNow());
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// Cuts at most `bytes` bytes from the end of a UTF-8 text, on a character
// boundary.
std::string cutUtf8(const std::string& text, size_t keep) {
  if (text.size() <= keep) return text;
  size_t end = keep;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Eight letters and digits from the kernel's random source.
std::string randomTag() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
  unsigned char bytes[5] = {};
  std::size_t have = 0;
  while (have < sizeof bytes) {
    const ssize_t got = ::getrandom(bytes + have, sizeof bytes - have, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  if (have < sizeof bytes) {  // no random source: the clock's low bits
    const auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(ticks >> (8 * i));
  }
  std::uint64_t bits = 0;
  for (const unsigned char byte : bytes) bits = (bits << 8) | byte;
  std::string tag;
  for (int i = 0; i < 8; ++i, bits >>= 5) tag += kAlphabet[bits & 31];
  return tag;
}

// What sets the n-th attempt's name apart: nothing, then the numbers 2 to
// kNumberedAttempts, then a random tag.
std::string attemptTag(int attempt) {
  if (attempt == 1) return {};
  if (attempt <= kNumberedAttempts) return std::to_string(attempt);
  return randomTag();
}

bool matches(const EntryStatus& status, const EntryStatus& expected, TrashMatch match) {
  return match == TrashMatch::sameContents ? status.sameContents(expected) : status.sameFile(expected);
}

Status checkStillMatches(int folderFd, const std::string& name, const std::string& path,
                         const EntryStatus& expected, TrashMatch match) {
  if (match == TrashMatch::sameFile) return checkStillSame(folderFd, name, path, expected);
  const auto now = statEntry(folderFd, name, FollowLinks::no);
  if (!now) return fileWriteError(now.error(), path);
  if (!now->sameContents(expected)) return fileWriteError(ENOENT, path);
  return {};
}

// The folder a path names now, looked up the way the kernel looks it up
// (links followed, ".." from where they lead), component by component when
// the path is too long for one call.
bool statFolderOfPath(const std::string& folder, struct stat& status) {
  if (folder.size() < PATH_MAX) return statPath(folder.empty() ? "." : folder, status, FollowLinks::yes) == 0;
  if (pathTextError(folder) != 0) return false;
  UniqueFd at(::open(folder.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::size_t start = 0;
  while (at && start <= folder.size()) {
    const std::size_t slash = std::min(folder.find('/', start), folder.size());
    if (slash > start) {
      const std::string part = folder.substr(start, slash - start);
      at = UniqueFd(::openat(at.get(), part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    start = slash + 1;
  }
  return at && ::fstat(at.get(), &status) == 0;
}

// Whether the held folder is still the one the path's folder leads to. A
// folder swapped for a link (or moved away) after the checks lets the
// verified item go from the held folder while its record, and whoever reads
// it, names a place that is now somewhere else.
bool folderStillAtPath(int folderFd, const std::string& path) {
  struct stat held {}, now {};
  if (::fstat(folderFd, &held) != 0 || !statFolderOfPath(deletingLastPathComponent(path), now)) return false;
  return held.st_dev == now.st_dev && held.st_ino == now.st_ino;
}

// Where an item went that did not fail: into the Trash folder, or nowhere
// because the Trash folder is on another mounted file system.
enum class Landing { moved, otherMount };

Result<Landing> moveInto(const TrashFolder& trash, int folderFd, const std::string& name,
                       const std::string& path, const EntryStatus& expected, TrashMatch match,
                       const std::string& record) {
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    const std::string entry = trashEntryName(name, attemptTag(attempt));
    const std::string infoName = entry + std::string(kInfoSuffix);
    UniqueFd info(::openat(trash.info.get(), infoName.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!info) {
      if (errno == EEXIST) continue;
      return fileWriteError(errno, path);
    }
    auto dropInfo = [&] { ::unlinkat(trash.info.get(), infoName.c_str(), 0); };
    if (!writeAll(info.get(), record)) {
      const int error = errno ? errno : EIO;
      dropInfo();
      return fileWriteError(error, path);
    }
    info.reset();
    if (auto same = checkStillMatches(folderFd, name, path, expected, match); !same) {
      dropInfo();
      return std::move(same).error();
    }
    if (::renameat2(folderFd, name.c_str(), trash.files.get(), entry.c_str(), RENAME_NOREPLACE) != 0) {
      const int error = errno;
      dropInfo();
      if (error == EEXIST) continue;  // a leftover without its record
      if (error == EXDEV) return Landing::otherMount;
      return fileWriteError(error, path);
    }
    // The name could have been swapped in the instant before the rename:
    // then the wrong item went, and it goes back; so does the right item
    // when its folder is no longer where the path leads. Only when it
    // cannot (the name was taken again meanwhile) does it stay, with its
    // record, so that it can still be put back from the Trash.
    const auto moved = statEntry(trash.files.get(), entry, FollowLinks::no);
    if (!moved || !matches(*moved, expected, match) || !folderStillAtPath(folderFd, path)) {
      if (::renameat2(trash.files.get(), entry.c_str(), folderFd, name.c_str(), RENAME_NOREPLACE) == 0) {
        dropInfo();
      } else {
        processLog("Moved to Trash an item that changed after it was checked and could not put it back: " +
                   path + " (in the Trash as " + entry + ")");
      }
      return fileWriteError(ENOENT, path);
    }
    return Landing::moved;
  }
  return fileWriteError(EEXIST, path);
}

std::string percentEncode(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace

std::string trashInfoText(const std::string& path, const std::string& deletionDate) {
  return "[Trash Info]\nPath=" + percentEncode(path) + "\nDeletionDate=" + deletionDate + "\n";
}

std::string trashEntryName(const std::string& name, std::string_view tag) {
  std::string stem = name, extension;
  if (!tag.empty()) {
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && name.size() - dot <= 16) {
      stem = name.substr(0, dot);
      extension = name.substr(dot);
    }
  }
  const std::string counter = tag.empty() ? std::string() : "." + std::string(tag);
  const size_t room = kNameMax - kInfoSuffix.size() - counter.size() - extension.size();
  return cutUtf8(stem, room) + counter + extension;
}

Status FreedesktopTrash::moveToTrash(int folderFd, const std::string& name, const std::string& path,
                                     const EntryStatus& expected, TrashMatch match) {
  if (auto same = checkStillMatches(folderFd, name, path, expected, match); !same) return same;
  const std::string record = trashInfoText(standardizeFilePath(path), localDate(clock_));

  std::vector<TrashFolder> candidates;
  if (auto home = homeTrashFolder(locations_.homeTrash());
      home && home->filesStatus.sameMount(expected)) {
    candidates.push_back(std::move(*home));
  } else {
    candidates = topTrashFolders(folderFd);
  }
  for (const auto& trash : candidates) {
    auto landed = moveInto(trash, folderFd, name, path, expected, match, record);
    if (!landed) return std::move(landed).error();
    if (*landed == Landing::moved) return {};
  }
  return noTrashError(path);
}

Trash& systemTrash() {
  static FreedesktopTrash trash(systemTrashLocations(), systemClock());
  return trash;
}

}  // namespace corvane::platform
