// The local iOS device backups in the user's MobileSync folder, and the
// earlier versions of documents that the system's version store keeps.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/process/Subprocess.h"
#include "records/DocumentVersionSnapshotIPC.h"
#include "records/IOSBackupIPC.h"

namespace corvane::platform {
class DocumentVersionStore;
class FolderLister;
class HomeFolders;
}  // namespace corvane::platform

namespace corvane::service {

class BackupAndVersionService {
 public:
  // What the backups and versions are read through. Every member is set and
  // outlives the service.
  struct Environment {
    const platform::HomeFolders* homes;
    const platform::FolderLister* folderLister;
    const platform::DocumentVersionStore* documentVersions;
    platform::ToolPaths tools;  // the file search tool

    // The production layer.
    static Environment system();
  };

  explicit BackupAndVersionService(Environment environment) : environment_(std::move(environment)) {}

  // The backups in the MobileSync folder, largest first; none when the
  // folder cannot be listed.
  std::optional<std::vector<records::IOSBackupIPC>> scanIOSBackups() const;
  // None when the entry is not a folder.
  std::optional<records::IOSBackupIPC> readIOSBackup(const std::string& name, const std::string& backupFolder) const;

  // Every stored version of the documents of the known applications below
  // the user's real home folder.
  std::vector<records::DocumentVersionSnapshotIPC> scanDocumentVersions() const;
  // Removes the version when it is one of the document's stored versions;
  // none means success.
  std::optional<std::string> deleteDocumentVersion(const std::string& documentPath,
                                                   const std::string& versionPath) const;

 private:
  Environment environment_;
};

}  // namespace corvane::service
