// Trash safety: whether an item may go to the Trash. Items already inside a
// Trash (the original platform's and the freedesktop.org ones) and items in
// system-managed locations are refused, and so is a folder tree holding an
// entry the system protects.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/fs/EntryStatus.h"
#include "platform/fs/FileError.h"
#include "platform/fs/FileFlags.h"
#include "platform/trash/TrashLocations.h"

namespace corvane::safety::TrashSafety {

inline constexpr std::string_view kDomain = "Corvane.TrashSafety";

struct Refusal {
  enum class Kind { protectedByMacOS, systemFlag, systemManagedLocation, alreadyInTrash };
  Kind kind;
  // The offending item for protectedByMacOS and systemFlag; empty otherwise.
  std::string path;

  static Refusal protectedByMacOS(std::string path) { return {Kind::protectedByMacOS, std::move(path)}; }
  static Refusal systemFlag(std::string path) { return {Kind::systemFlag, std::move(path)}; }
  static Refusal systemManagedLocation() { return {Kind::systemManagedLocation, {}}; }
  static Refusal alreadyInTrash() { return {Kind::alreadyInTrash, {}}; }

  int code() const;
  std::string reason() const;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

// What the rules read besides the path; taken once per request.
struct Environment {
  // The home folder whose ".Trash" folders the rules know: trashRulesHome.
  std::string trashHome;
  platform::TrashFolders trashFolders;
  const platform::FileFlagReader* flagReader = &platform::statxFileFlagReader();
};

// The home folder of the Trash rules: the user database's home folder,
// else the process's home folder ($HOME first); as is. Unlike the deletion
// rules, which know only the user database's, they always have one.
std::string trashRulesHome(const platform::HomeFolders& homes);

// The environment of one request: the Trash rules' home folder and the trash
// folders, read now from these sources (pass the request's snapshot of the
// home folders, so that every rule of the request sees one answer).
Environment environmentFrom(const platform::HomeFolders& homes, const platform::TrashLocations& trashLocations,
                            const platform::FileFlagReader& flagReader);

std::string standardizedPath(std::string_view path);
bool isInsideTrash(std::string_view path, const Environment& environment);
bool isSystemManagedLocation(std::string_view path);
std::optional<Refusal> locationRefusal(std::string_view path, const Environment& environment);
// locationRefusal with the second form given: the path with its links
// already resolved, as a walk on held folders knows it without a lookup.
std::optional<Refusal> locationRefusal(std::string_view path, std::string_view resolved,
                                       const Environment& environment);
// The location refusal of a path and of where the entry held for it really
// is (`heldLocation`; empty when none is held): the path's forms first, then
// the held location's unless it names the same place as the text. One call
// judges what the act reaches through the held folder and the text that
// named it.
std::optional<Refusal> heldLocationRefusal(std::string_view path, std::string_view heldLocation,
                                           const Environment& environment);
std::optional<Refusal> blockingItem(std::string_view path, const Environment& environment);

// blockingItem for the entry `name` of a held folder, which must still be
// `expected` (anything else refuses); offending paths are reported below
// `reportPath`.
std::optional<Refusal> blockingItemAt(int folderFd, const std::string& name,
                                      const std::string& reportPath,
                                      const platform::EntryStatus& expected,
                                      const Environment& environment);

// "Not moved to Trash (<reason>) [Corvane.TrashSafety:<code>]"; a path in
// the reason with invalid UTF-8 is repaired.
platform::FileError makeError(const Refusal& refusal);
// True for the errors makeError gives.
bool isRefusalError(const platform::FileError& error);

}  // namespace corvane::safety::TrashSafety
