// The local iOS device backups in the user's MobileSync folder (one record
// per backup folder, with the device's name, the date and the size), and the
// stored document versions reached through the same service.
#include "platform/walk/FolderLister.h"
#include "platform/user/HomeFolders.h"
#include "platform/data/PathText.h"
#include "platform/formats/PropertyList.h"
#include "platform/fs/SystemPath.h"
#include "platform/fs/DocumentVersionStore.h"
#include "service/BackupsAndVersions.h"
#include "service/DirectorySize.h"
#include "service/DocumentVersionScanner.h"
#include "service/RealHomeDirectory.h"
#include "service/ResultOrderings.h"

namespace corvane::service {

namespace {

// The device name from the backup's information file, if it names one.
std::optional<std::string> deviceNameIn(const std::string& backupPath) {
  const auto info = platform::PropertyList::readFile(platform::appendingPathComponent(backupPath, "Info.plist"));
  if (!info || !info->isDictionary()) return std::nullopt;
  // Tried in order: "Device Name" wins, and an empty value falls through to "Display Name" and
  // then to the folder name the caller puts in.
  for (const char* key : {"Device Name", "Display Name"}) {
    auto name = info->string(key);
    if (name && !name->empty()) return name;
  }
  return std::nullopt;
}

}  // namespace

// The environment holds plain pointers to these platform objects, so they must outlive the service
// that uses it.
BackupAndVersionService::Environment BackupAndVersionService::Environment::system() {
  return {&platform::systemHomeFolders(), &platform::systemFolderLister(), &platform::systemDocumentVersionStore(),
          {}};
}

// None means the backup folder could not be listed; an empty vector means it was listed and held
// no backup.
std::optional<std::vector<records::IOSBackupIPC>> BackupAndVersionService::scanIOSBackups() const {
  const std::string backupFolder = platform::appendingPathComponent(
      environment_.homes->processHome(), "Library/Application Support/MobileSync/Backup");
  const auto& lister = *environment_.folderLister;
  const auto listing = lister.list(backupFolder);
  if (!listing) return std::nullopt;

  std::vector<records::IOSBackupIPC> backups;
  for (const auto& entry : *listing) {
    if (auto backup = readIOSBackup(entry.name, backupFolder)) backups.push_back(std::move(*backup));
  }
  // readIOSBackup fills in the sizes, so sorting has to wait until every entry has been read.
  sortBySizeDescending(backups);
  return backups;
}

std::optional<records::IOSBackupIPC> BackupAndVersionService::readIOSBackup(const std::string& name,
                                                         const std::string& backupFolder) const {
  const std::string path = platform::appendingPathComponent(backupFolder, name);
  // Links are followed, so a link to a backup folder is listed too, while loose files and dangling
  // links are dropped.
  const auto target = platform::statEntry(path, platform::FollowLinks::yes);
  if (!target || !target->isDirectory()) return std::nullopt;

  records::IOSBackupIPC backup;
  backup.path = path;
  backup.deviceName = deviceNameIn(path).value_or(name);
  // The entry's own date: a link to a backup carries the link's date.
  if (const auto entry = platform::statEntry(path, platform::FollowLinks::no)) {
    // Whole seconds and nanoseconds join into one fractional number: 1700000000 s and 500000000 ns
    // give 1700000000.5. If the entry cannot be read, the field keeps the record's default.
    backup.lastBackupDate = static_cast<double>(entry->modified.seconds) +
                            static_cast<double>(entry->modified.nanoseconds) / 1e9;
  }
  backup.size = directorySize(path);
  return backup;
}

// Searches from the real home directory, whereas the backup scan starts from the process home, so
// the two need not name the same folder.
std::vector<records::DocumentVersionSnapshotIPC> BackupAndVersionService::scanDocumentVersions() const {
  return DocumentVersionScanner::scan(environment_.tools, *environment_.documentVersions,
                                      realHomeDirectory(*environment_.homes));
}

// Passes both paths on as given; the scanner does the work and its result is returned unchanged.
std::optional<std::string> BackupAndVersionService::deleteDocumentVersion(const std::string& documentPath,
                                                                          const std::string& versionPath) const {
  return DocumentVersionScanner::deleteVersion(*environment_.documentVersions, documentPath, versionPath);
}

}  // namespace corvane::service
