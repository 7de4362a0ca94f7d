#include "service/FullDiskAccess.h"

#include <cerrno>
#include <optional>

#include "platform/Result.h"
#include "platform/apps/DesktopEntries.h"
#include "platform/fs/FileError.h"
#include "platform/fs/SystemPath.h"
#include "platform/fs/UniqueFd.h"
#include "platform/walk/DirectoryStream.h"
#include "common/HelperLog.h"

namespace corvane::service {

namespace {

constexpr std::string_view kPrivacyDatabase = "/Library/Application Support/com.apple.TCC/TCC.db";
constexpr std::string_view kProtectedFolders[] = {
    "/Library/Containers/com.apple.mail/Data/Library/Mail",
    "/Library/Containers/com.apple.stocks/Data",
    "/Library/Group Containers/group.com.apple.notes",
};

constexpr std::string_view kContainersFolder = "/Library/Containers/";

// What a confined helper (a Flatpak without home access, a snap without the
// home interface, an AppArmor profile) cannot list: the home folder itself
// and the data folders a cleaner works in, which every desktop user has...
constexpr std::string_view kHomeDataFolders[] = {"", "/.local/share", "/.cache"};
// ...and those a user may not have, listed when they are there.
constexpr std::string_view kHomeFoldersWhenPresent[] = {"/Documents"};

enum class Probe { granted, denied, inconclusive };

void logGranted(const std::string& path) {
  common::HelperLog::service().info("FDA check: " + path + " \u2014 OK");
}

Probe probeDatabase(const std::string& path) {
  // O_NONBLOCK: a FIFO planted at the path must not hang the probe.
  platform::UniqueFd fd = platform::openPath(path, {.nonBlocking = true});
  if (fd) {
    fd.reset();
    logGranted(path);
    return Probe::granted;
  }
  if (errno == EACCES || errno == EPERM) return Probe::denied;
  return Probe::inconclusive;
}

// Lists the folder shallowly; the errno of the failing call, or none.
std::optional<int> listingError(const std::string& path) {
  auto opened = platform::openFolder(path);
  if (!opened) return opened.error();
  platform::DirectoryStream listing(std::move(*opened));
  while (listing.next()) {
    // Only whether every entry can be read counts.
  }
  if (listing.error() != 0) return listing.error();
  return std::nullopt;
}

bool deniesAccess(const platform::FileError& error) {
  if (error.domain == platform::error_domain::cocoa) {
    return error.code == platform::cocoa_code::fileWriteNoPermission ||
           error.code == platform::cocoa_code::fileReadNoPermission ||
           error.code == platform::cocoa_code::fileReadUnknown;
  }
  return error.domain == platform::error_domain::posix && error.code == EACCES;
}

Probe probeFolder(const std::string& path) {
  // Anything stat cannot reach counts as not there, as the file manager's
  // existence test has it.
  if (!platform::itemExists(path, platform::FollowLinks::yes)) return Probe::inconclusive;
  const std::optional<int> error = listingError(path);
  if (!error) {
    logGranted(path);
    return Probe::granted;
  }
  return deniesAccess(platform::fileReadError(*error, path)) ? Probe::denied : Probe::inconclusive;
}

// The home's own data, all listable. A sandbox without the home shows an
// absent or empty home: its data folders are missing, which is no access.
bool homeDataListable(const std::string& home) {
  for (std::string_view folder : kHomeDataFolders) {
    const std::string path = home + std::string(folder);
    if (!platform::itemExists(path, platform::FollowLinks::yes) || listingError(path)) return false;
  }
  for (std::string_view folder : kHomeFoldersWhenPresent) {
    const std::string path = home + std::string(folder);
    if (platform::itemExists(path, platform::FollowLinks::yes) && listingError(path)) return false;
  }
  logGranted(home);
  return true;
}

}  // namespace

bool hasFullDiskAccess(const platform::HomeFolders& homes, std::string_view systemRoot) {
  const std::string home = realHomeDirectory(homes);
  for (const std::string& database : {home + std::string(kPrivacyDatabase),
                                      std::string(systemRoot) + std::string(kPrivacyDatabase)}) {
    switch (probeDatabase(database)) {
      case Probe::granted:
        return true;
      case Probe::denied:
        return false;
      case Probe::inconclusive:
        break;
    }
  }
  // The first two folders lie in one container folder; when it is not there
  // neither is, and one look at it stands for both.
  const auto containers = platform::statEntry(home + std::string(kContainersFolder), platform::FollowLinks::yes);
  const bool noContainers = !containers && (containers.error() == ENOENT || containers.error() == ENOTDIR);
  for (std::string_view folder : kProtectedFolders) {
    if (noContainers && folder.starts_with(kContainersFolder)) continue;
    switch (probeFolder(home + std::string(folder))) {
      case Probe::granted:
        return true;
      case Probe::denied:
        return false;
      case Probe::inconclusive:
        break;
    }
  }
  // No privacy database and none of the protected folders: a system without
  // that switch. What can be withheld here is confinement.
  return homeDataListable(home);
}

namespace {

bool isFieldCode(std::string_view argument) {
  return argument.size() == 2 && argument[0] == '%' &&
         std::string_view("fFuUdDnNickvm").find(argument[1]) != std::string_view::npos;
}

// The entry's command without its field codes; none when the entry is not
// a shown-or-hidden-from-menus application with a command.
std::optional<std::vector<std::string>> entryCommand(const std::vector<std::string>& folders, std::string_view id) {
  const auto entry = platform::findDesktopEntry(folders, id, "");
  if (!entry || !entry->isApplication || entry->hidden) return std::nullopt;
  std::vector<std::string> command;
  for (const std::string& argument : entry->exec)
    if (!isFieldCode(argument)) command.push_back(argument);
  if (command.empty() || command.front().empty()) return std::nullopt;
  return command;
}

}  // namespace

std::optional<AccessSettingsTarget> accessSettingsTarget(const platform::Confinement& confinement,
                                                         std::string_view root) {
  using Kind = platform::Confinement::Kind;
  switch (confinement.kind) {
    case Kind::none:
    case Kind::appArmor:
    case Kind::snap:
      return std::nullopt;
    case Kind::flatpak: {
      if (!confinement.hostCommands) return std::nullopt;
      std::vector<std::string> hostFolders;
      for (std::string_view folder : kHostApplicationFolders) hostFolders.push_back(std::string(root) + std::string(folder));
      for (std::string_view id : {kApplicationsPanelEntry, kFlatpakPermissionsEntry}) {
        const auto command = entryCommand(hostFolders, id);
        if (!command) continue;
        // The host finds the program on its own $PATH.
        std::vector<std::string> arguments{"--host"};
        arguments.insert(arguments.end(), command->begin(), command->end());
        return AccessSettingsTarget{std::string(id), std::string(root) + std::string(platform::kFlatpakSpawnPath),
                                    std::move(arguments)};
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

void openFullDiskAccessSettings(const std::optional<AccessSettingsTarget>& target,
                                platform::DetachedLauncher& launcher) {
  if (!target) return;
  platform::ignoreResult(launcher.launch(target->program, target->arguments),
                         "the user sees whether the settings opened");
}

}  // namespace corvane::service
