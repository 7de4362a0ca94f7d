/*
 * Finds, pages and unlinks the temporary files of one application, recognised by their names in a
 * single folder. Paging and path collection both go through enumerateTemporaryFiles, which hands
 * each file that passes the checks to a callback; paging then drops what the cursor has passed,
 * sorts the rest and cuts it to size. Deletion does not rely on an earlier listing: it repeats the
 * identity, name, ownership and Trash checks on the path it is given before it unlinks.
 */
#include "safety/TemporaryFiles.h"

#include <algorithm>
#include <cerrno>

#include "platform/user/DarwinUserTempDirectory.h"
#include "platform/walk/DirectoryStream.h"
#include "platform/fs/EntryStatus.h"
#include "platform/fs/HeldEntry.h"
#include "platform/fs/SystemPath.h"
#include "platform/data/PathText.h"
#include "platform/user/StandardizedPath.h"
#include "platform/fs/ResolvedPath.h"
#include "platform/data/Unicode.h"
#include "platform/fs/UniqueFd.h"
#include "platform/user/HomeFolders.h"
#include "platform/walk/TreeRemoval.h"
#include "safety/TrashSafety.h"
#include "safety/UninstallGuard.h"

namespace corvane::safety::UninstallLeftoverRules {

namespace {

// The exact number of ASCII letters and digits that must follow the prefix in a temporary file's
// name.
constexpr std::size_t kSuffixLength = 6;

// The identifier alone is not enough: the signing team must match as well, and an application
// without a signing identity is not eligible.
bool isEligible(std::string_view bundleIdentifier, const std::optional<UninstallSigningIdentity>& identity) {
  return bundleIdentifier == kTemporaryFileBundleID && identity && identity->teamID == kTemporaryFileTeamID;
}

bool isAsciiAlphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

double secondsSince1970(const platform::EntryStatus::Time& time) {
  return static_cast<double>(time.seconds) + static_cast<double>(time.nanoseconds) / 1e9;
}

std::int64_t allocatedBytes(const platform::EntryStatus& status) {
  // Blocks are counted in units of 512 bytes, so 8 blocks give 4096. This is space taken on disk,
  // which can differ from the file's length.
  return static_cast<std::int64_t>(status.blocks) * 512;
}

// A plain file of this user that no other name reaches.
bool isSingleLinkFileOfUser(const platform::EntryStatus& status) {
  // A second hard link would keep the contents alive, so unlinking this name would free nothing.
  return status.isRegular() && status.owner == platform::realUserId() && status.linkCount == 1;
}

// The folder itself, never through a link; listable, or only a handle.
platform::UniqueFd openFolder(const std::string& folder, bool handleOnly) {
  return platform::openPath(folder,
                            {.folder = true, .handleOnly = handleOnly, .finalLink = platform::FollowLinks::no});
}

// The Trash-safety refusal for the entry examined as `status`; another file
// under the name now was never examined and is refused, a vanished one is
// not (it has nothing left to protect).
std::optional<TrashSafety::Refusal> trashRefusal(int folderFd, const std::string& name, const std::string& path,
                                                 const platform::EntryStatus& status,
                                                 const TrashSafety::Environment& environment) {
  const auto entry = platform::statEntry(folderFd, name, platform::FollowLinks::no);
  if (!entry) {
    if (entry.error() == ENOENT) return std::nullopt;
    // An entry that cannot be examined counts as protected; only a vanished one passes.
    return TrashSafety::Refusal::protectedByMacOS(path);
  }
  if (!entry->sameFile(status)) return TrashSafety::Refusal::protectedByMacOS(path);
  return TrashSafety::blockingItemAt(folderFd, name, path, *entry, environment);
}

platform::FileError refuse(const std::string& path) {
  return UninstallGuard::makeError(UninstallGuard::Reason::outsideAppDataLocations(), path);
}

// A file or folder that is gone counts as a successful delete that freed 0 bytes, so a repeated
// request is not an error.
platform::Result<std::int64_t> systemError(int error) {
  if (error == ENOENT) return std::int64_t{0};  // already gone
  return platform::posixError(error);
}

}  // namespace

std::optional<std::string> temporaryDirectory(const std::optional<std::string>& folder,
                                              const platform::ConfigurationStrings& strings) {
  const auto chosen = folder ? folder : platform::darwinUserTempDirectory(strings);
  if (!chosen) return std::nullopt;
  // Links are resolved here because openFolder refuses a link as the last part, and because
  // deleteTemporaryFile compares this text with the path of the opened folder.
  return platform::resolveSymlinksInPath(platform::standardizeFilePath(*chosen));
}

bool isTemporaryFileName(std::string_view name, std::string_view bundleIdentifier) {
  const std::string prefix = "." + std::string(bundleIdentifier) + ".";
  // The length test makes the range below exactly the suffix. For "com.example.app", the name
  // ".com.example.app.aB3x9Z" passes and ".com.example.app.aB3x9" is one character short.
  if (!name.starts_with(prefix) || name.size() != prefix.size() + kSuffixLength) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), isAsciiAlphanumeric);
}

// Returns the folder even when no file in it qualifies; no value means that the application is not
// eligible or that the folder could not be found or fully listed.
std::optional<std::string> enumerateTemporaryFiles(std::string_view bundleIdentifier,
                                                   const std::optional<UninstallSigningIdentity>& identity,
                                                   const std::optional<std::string>& folder,
                                                   const TrashSafety::Environment& trash,
                                                   const TemporaryFileAction& action) {
  if (!isEligible(bundleIdentifier, identity)) return std::nullopt;
  const auto directory = temporaryDirectory(folder);
  if (!directory) return std::nullopt;

  platform::UniqueFd fd = openFolder(*directory, false);
  if (!fd) return std::nullopt;
  // The number is read before the descriptor moves into the listing, which owns it from then on
  // and must stay alive while the names are examined below.
  const int folderFd = fd.get();
  platform::DirectoryStream listing(std::move(fd));
  std::vector<std::string> names;
  while (auto entry = listing.next())
    if (isTemporaryFileName(entry->name, bundleIdentifier)) names.push_back(std::move(entry->name));
  // A listing that broke off is given up before the first callback, so the caller does not take
  // part of the folder for the whole.
  if (listing.error() != 0) return std::nullopt;

  for (const auto& name : names) {
    const std::string path = platform::appendingPathComponent(*directory, name);
    const auto found = platform::statEntry(folderFd, name, platform::FollowLinks::no);
    // A file can vanish or be replaced after it was listed; it is then skipped without failing the
    // rest.
    if (!found || !isSingleLinkFileOfUser(*found)) continue;
    // Applies the same refusal as deleteTemporaryFile, so files that would be refused there are
    // not offered.
    if (trashRefusal(folderFd, name, path, *found, trash)) continue;
    action(name, allocatedBytes(*found), secondsSince1970(found->modified));
  }
  return directory;
}

void collectPageCandidate(const TemporaryFile& file, const std::optional<TemporaryFileCursor>& cursor,
                          std::vector<TemporaryFile>& collected) {
  // Keeps what comes after the cursor, newest first. With the cursor at time 100 and name "b", a
  // file of time 90 or one of time 100 named "c" is kept; one of time 100 named "a" or of time 110
  // is not.
  const bool after = !cursor || cursor->modifiedAt > file.modifiedAt ||
                     (cursor->modifiedAt == file.modifiedAt && platform::canonicalCompare(cursor->name, file.name) < 0);
  if (after) collected.push_back(file);
}

void sortTemporaryFiles(std::vector<TemporaryFile>& files) {
  // This order must agree with the cursor test in collectPageCandidate, or pages would repeat or
  // skip files. Names break ties between equal times.
  std::stable_sort(files.begin(), files.end(), [](const TemporaryFile& a, const TemporaryFile& b) {
    if (a.modifiedAt != b.modifiedAt) return a.modifiedAt > b.modifiedAt;
    return platform::canonicalCompare(a.name, b.name) < 0;
  });
}

std::optional<TemporaryFilePage> temporaryFilePage(std::string_view bundleIdentifier,
                                                   const std::optional<UninstallSigningIdentity>& identity,
                                                   const std::optional<TemporaryFileCursor>& cursor,
                                                   const std::optional<std::string>& folder,
                                                   const TrashSafety::Environment& trash) {
  std::vector<TemporaryFile> collected;
  const auto listed = enumerateTemporaryFiles(bundleIdentifier, identity, folder, trash,
                                              [&](const std::string& name, std::int64_t size, double modifiedAt) {
                                                collectPageCandidate({name, size, modifiedAt}, cursor, collected);
                                              });
  if (!listed) return std::nullopt;
  sortTemporaryFiles(collected);
  TemporaryFilePage page;
  // Taken before the cut, which would hide the surplus; exactly one full page means there is no
  // more.
  page.hasMore = collected.size() > kTemporaryFilePageSize;
  if (page.hasMore) collected.resize(kTemporaryFilePageSize);
  page.files = std::move(collected);
  return page;
}

std::vector<TemporaryFilePath> temporaryFilePaths(std::string_view bundleIdentifier,
                                                  const std::optional<UninstallSigningIdentity>& identity,
                                                  const platform::ConfigurationStrings& strings,
                                                  const TrashSafety::Environment& trash) {
  const auto directory = temporaryDirectory(std::nullopt, strings);
  if (!directory) return {};
  std::vector<TemporaryFilePath> paths;
  // Failure needs no handling here: enumeration fails only before its first callback, so paths is
  // then still empty.
  platform::ignoreResult(enumerateTemporaryFiles(bundleIdentifier, identity, directory, trash,
                                                 [&](const std::string& name, std::int64_t size, double) {
                                                   paths.push_back({platform::appendingPathComponent(*directory, name), size});
                                                 }),
                         "the folder it names is the one given");
  return paths;
}

platform::Result<std::int64_t> deleteTemporaryFile(
    const std::string& path, std::string_view bundleIdentifier,
    const std::optional<UninstallSigningIdentity>& identity, const std::optional<std::string>& folder,
    const TrashSafety::Environment& trash) {
  if (!isEligible(bundleIdentifier, identity)) return refuse(path);
  const auto directory = temporaryDirectory(folder);
  if (!directory) return refuse(path);
  const std::string name = platform::lastPathComponent(path);
  // The path must be exactly the folder plus its last component, which rules out subfolders, ".."
  // steps and other spellings of the folder.
  if (path != platform::appendingPathComponent(*directory, name)) return refuse(path);
  if (!isTemporaryFileName(name, bundleIdentifier)) return refuse(path);

  // Every check and the unlink go through this one descriptor, so the file
  // checked is the file unlinked.
  const platform::UniqueFd folderFd = openFolder(*directory, true);
  // The error must be read straight after the failed open, before another call can overwrite
  // errno.
  if (!folderFd) return systemError(errno);
  // The folder may have been moved or swapped between resolving its path and opening it; the
  // descriptor tells where the opened folder is now.
  if (platform::descriptorPath(folderFd.get()) != *directory) return refuse(path);

  const auto found = platform::statEntry(folderFd.get(), name, platform::FollowLinks::no);
  if (!found) return systemError(found.error());
  if (!isSingleLinkFileOfUser(*found)) return refuse(path);
  if (const auto refusal = trashRefusal(folderFd.get(), name, path, *found, trash))
    return TrashSafety::makeError(*refusal);

  if (auto unlinked = platform::unlinkEntry(folderFd.get(), name); !unlinked)
    return systemError(unlinked.error().underlyingErrno);
  // The size comes from the status taken before the unlink, as the name can no longer be examined
  // afterwards.
  return allocatedBytes(*found);
}

}  // namespace corvane::safety::UninstallLeftoverRules
