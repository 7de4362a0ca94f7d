// The local iOS device backups in the user's MobileSync folder: one record
// per backup folder, with the device's name, the date and the size.
#include <sys/stat.h>

#include "platform/walk/FolderLister.h"
#include "platform/user/HomeFolders.h"
#include "platform/data/PathText.h"
#include "platform/data/PropertyList.h"
#include "platform/fs/SystemPath.h"
#include "service/HelperService.h"
#include "service/ResultOrderings.h"

namespace corvane::service {

namespace {

// The device name from the backup's information file, if it names one.
std::optional<std::string> deviceNameIn(const std::string& backupPath) {
  const auto info = platform::PropertyList::readFile(platform::appendingPathComponent(backupPath, "Info.plist"));
  if (!info || !info->isDictionary()) return std::nullopt;
  for (const char* key : {"Device Name", "Display Name"}) {
    auto name = info->string(key);
    if (name && !name->empty()) return name;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<records::IOSBackupIPC>> HelperService::scanIOSBackups() const {
  const std::string backupFolder = platform::appendingPathComponent(
      environment_.homes->processHome(), "Library/Application Support/MobileSync/Backup");
  const auto& lister = environment_.folderLister ? *environment_.folderLister : platform::systemFolderLister();
  const auto listing = lister.list(backupFolder);
  if (listing.error != 0) return std::nullopt;

  std::vector<records::IOSBackupIPC> backups;
  for (const auto& entry : listing.entries) {
    if (auto backup = readIOSBackup(entry.name, backupFolder)) backups.push_back(std::move(*backup));
  }
  sortBySizeDescending(backups);
  return backups;
}

std::optional<records::IOSBackupIPC> HelperService::readIOSBackup(const std::string& name,
                                                         const std::string& backupFolder) const {
  const std::string path = platform::appendingPathComponent(backupFolder, name);
  struct stat target{};
  if (platform::statPath(path, target, platform::FollowLinks::yes) != 0 || !S_ISDIR(target.st_mode))
    return std::nullopt;

  records::IOSBackupIPC backup;
  backup.path = path;
  backup.deviceName = deviceNameIn(path).value_or(name);
  // The entry's own date: a link to a backup carries the link's date.
  struct stat entry{};
  if (platform::statPath(path, entry, platform::FollowLinks::no) == 0) {
    backup.lastBackupDate =
        static_cast<double>(entry.st_mtim.tv_sec) + static_cast<double>(entry.st_mtim.tv_nsec) / 1e9;
  }
  backup.size = directorySize(path);
  return backup;
}

}  // namespace corvane::service
