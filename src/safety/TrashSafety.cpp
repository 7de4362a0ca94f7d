/*
 * Judges whether a path may go to the Trash by two independent tests. The location rules work on
 * the path's text, as written and with links resolved, while blockingItem reads the file system
 * and walks a folder's tree for entries with system flags. Both give a Refusal or nothing, and
 * makeError turns a Refusal into the reported error. The Environment built once by environmentFrom
 * is passed through the checks, so they share one view of the Trash folders and one flag reader.
 * Neither test calls the other, so a caller that needs both must run both.
 */
#include "safety/TrashSafety.h"

#include <array>
#include <cerrno>

#include "platform/walk/DirectoryStream.h"
#include "platform/user/HomeFolders.h"
#include "platform/data/PathText.h"
#include "platform/user/StandardizedPath.h"
#include "platform/fs/ResolvedPath.h"
#include "platform/fs/SystemPath.h"
#include "platform/walk/TreeWalk.h"
#include "platform/data/Unicode.h"
#include "platform/fs/UniqueFd.h"

namespace corvane::safety::TrashSafety {

namespace {

using platform::hasPathPrefix;
using platform::nfc;

// The comparison is textual, so the "/private" spelling and the short one both need a row:
// "/private/tmp/x" does not begin with "/tmp".
constexpr std::array<std::string_view, 8> kSystemManagedLocations = {
    "/private/var/folders", "/var/folders", "/private/var/tmp", "/var/tmp",
    "/private/tmp",         "/tmp",         "/System",          "/dev"};

bool hasSystemFlag(const platform::EntryStatus& status, std::string_view path,
                   const Environment& environment) {
  return (environment.flagReader->flags(status, path) & platform::file_flag::systemMask) != 0;
}

}  // namespace

// Three kinds share 1100, so the code alone cannot tell them apart; only the reason text does.
int Refusal::code() const { return kind == Kind::alreadyInTrash ? 1101 : 1100; }

std::string Refusal::reason() const {
  switch (kind) {
    case Kind::protectedByMacOS:
      return "contains an item protected by macOS: " + path;
    case Kind::systemFlag:
      return "contains an item with a system flag: " + path;
    case Kind::systemManagedLocation:
      return "system-managed location, never moved to Trash";
    case Kind::alreadyInTrash:
      return "already inside a Trash folder";
  }
  return {};
}

std::string trashRulesHome(const platform::HomeFolders& homes) {
  return homes.userDatabaseHome().value_or(homes.processHome());
}

Environment environmentFrom(const platform::HomeFolders& homes, const platform::TrashLocations& trashLocations,
                            const platform::FileFlagReader& flagReader) {
  Environment environment;
  environment.trashHome = trashRulesHome(homes);
  environment.trashFolders = trashLocations.folders();
  // Only the address is kept, so the reader must outlive the environment and its copies.
  environment.flagReader = &flagReader;
  return environment;
}

// Trailing slashes are dropped so that equal places compare equal as text; the size check keeps
// "/" from becoming empty.
std::string standardizedPath(std::string_view path) {
  std::string result = platform::standardizeFilePath(path);
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

bool isInsideTrash(std::string_view path, const Environment& environment) {
  // Path and home are both brought to NFC, since a composed and a decomposed spelling of one name
  // differ byte by byte.
  const std::string text = nfc(path);
  const std::string home = nfc(environment.trashHome);
  for (const auto& trash : {home + "/.Trash", home + "/Library/Mobile Documents/.Trash"})
    if (hasPathPrefix(text, trash)) return true;

  // "/Volumes/<name>/.Trashes" and below.
  std::array<std::string_view, 3> pieces;
  // Collects the first three non-empty components, so doubled slashes do not shift them.
  // "/Volumes/Disk/.Trashes/501" gives "Volumes", "Disk", ".Trashes" and matches, while
  // "/Volumes/Disk" yields two and does not. The pieces are views into `text`, which must stay
  // unchanged while they are read.
  size_t found = 0, at = 0;
  while (found < pieces.size() && at < text.size()) {
    const size_t slash = text.find('/', at);
    const size_t end = slash == std::string::npos ? text.size() : slash;
    if (end > at) pieces[found++] = std::string_view(text).substr(at, end - at);
    at = end + 1;
  }
  if (found == 3 && pieces[0] == "Volumes" && pieces[2] == ".Trashes") return true;

  return environment.trashFolders.contains(text);
}

bool isSystemManagedLocation(std::string_view path) {
  const std::string text = nfc(path);
  for (auto location : kSystemManagedLocations)
    if (hasPathPrefix(text, location)) return true;
  return false;
}

std::optional<Refusal> locationRefusal(std::string_view path, const Environment& environment) {
  return locationRefusal(path, platform::resolveSymlinksInPath(path), environment);
}

std::optional<Refusal> locationRefusal(std::string_view path, std::string_view resolved,
                                       const Environment& environment) {
  const std::string formA = standardizedPath(path);
  const std::string formB = standardizedPath(resolved);
  // The written form passes through both tests before the resolved one, so its refusal wins.
  // Within a form the Trash test comes first: an item in a Trash folder below "/tmp" reports 1101,
  // not 1100.
  for (const std::string* form : {&formA, &formB}) {
    if (form == &formB && platform::canonicallyEquivalent(formA, formB)) break;
    if (isInsideTrash(*form, environment)) return Refusal::alreadyInTrash();
    if (isSystemManagedLocation(*form)) return Refusal::systemManagedLocation();
  }
  return std::nullopt;
}

std::optional<Refusal> heldLocationRefusal(std::string_view path, std::string_view heldLocation,
                                           const Environment& environment) {
  if (auto refusal = locationRefusal(path, environment)) return refusal;
  // The location may differ from the text when a folder on the way was moved or replaced after it
  // was opened; then it is judged as a path of its own.
  if (heldLocation.empty() || platform::canonicallyEquivalent(heldLocation, path)) return std::nullopt;
  return locationRefusal(heldLocation, environment);
}

std::optional<Refusal> blockingItem(std::string_view path, const Environment& environment) {
  const std::string reportPath = standardizedPath(path);
  if (path.empty()) return std::nullopt;  // lstat("") finds nothing
  const auto split = platform::splitParent(path);
  // A missing item blocks nothing, and neither does a text that names no
  // file: no act can reach anything through it.
  platform::UniqueFd folder =
      platform::openPath(split.name.empty() ? "/" : split.folder, {.folder = true, .handleOnly = true});
  if (!folder) {
    if (platform::namesNoFile(errno)) return std::nullopt;
    return Refusal::protectedByMacOS(reportPath);
  }
  // A path without a last component, such as "/", is examined as "." inside the opened root
  // folder, so the root takes the same route as other items.
  const std::string name = split.name.empty() ? "." : split.name;
  // A symbolic link is judged as itself, not as its target.
  const auto status = platform::statEntry(folder.get(), name, platform::FollowLinks::no);
  if (!status) {
    if (platform::namesNoFile(status.error())) return std::nullopt;
    // An item that exists but cannot be examined is refused, because its flags are unknown.
    return Refusal::protectedByMacOS(reportPath);
  }
  return blockingItemAt(folder.get(), name, reportPath, *status, environment);
}

std::optional<Refusal> blockingItemAt(int folderFd, const std::string& name,
                                      const std::string& reportPath,
                                      const platform::EntryStatus& expected,
                                      const Environment& environment) {
  // The entry is read afresh and compared with `expected`, so a file swapped in under the same
  // name since the caller's look is refused instead of being judged in its place.
  const auto status = platform::statEntry(folderFd, name, platform::FollowLinks::no);
  if (!status) {
    if (platform::namesNoFile(status.error())) return std::nullopt;
    return Refusal::protectedByMacOS(reportPath);
  }
  // Something else now stands under the name: it was never examined.
  if (!status->sameFile(expected)) return Refusal::protectedByMacOS(reportPath);
  if (hasSystemFlag(*status, reportPath, environment)) return Refusal::systemFlag(reportPath);
  // Only a folder can hold further entries; for a file or a link its own flag, tested just above,
  // settles the matter.
  if (!status->isDirectory()) return std::nullopt;

  auto opened = platform::openFolderAt(folderFd, name, *status);
  if (!opened) {
    if (opened.error() == ENOENT) return std::nullopt;
    return Refusal::protectedByMacOS(reportPath);
  }
  std::optional<Refusal> refusal;
  platform::TreeWalkCallbacks callbacks;
  // The first flagged entry ends the walk, and its own path, not the top folder's, goes into the
  // refusal.
  callbacks.entry = [&](const platform::TreeEntry& entry) {
    if (!hasSystemFlag(*entry.status, entry.path, environment)) return platform::WalkStep::proceed;
    refusal = Refusal::systemFlag(entry.path);
    return platform::WalkStep::stop;
  };
  // A part of the tree that cannot be read may hide a flagged entry, so errors other than a
  // vanished item refuse the whole tree.
  callbacks.failure = [&](const std::string& path, int error) {
    if (error == ENOENT) return platform::WalkStep::proceed;  // vanished meanwhile
    refusal = Refusal::protectedByMacOS(path);
    return platform::WalkStep::stop;
  };
  // The outcome arrives through `refusal`, which the callbacks capture by reference; it stays
  // empty when neither of them stopped the walk.
  platform::walkTree(opened->get(), reportPath, *status, {.stayOnMount = true}, callbacks);
  return refusal;
}

platform::FileError makeError(const Refusal& refusal) {
  return platform::taggedDomainError(kDomain, refusal.code(),
                                     "Not moved to Trash (" + platform::repairUtf8(refusal.reason()) + ")");
}

bool isRefusalError(const platform::FileError& error) {
  // Repeats the two values of Refusal::code; a new code there must be added here too, or its
  // errors will not be recognised.
  return error.domain == kDomain && (error.code == 1100 || error.code == 1101);
}

}  // namespace corvane::safety::TrashSafety
