// The leftover scan: what one application left in the user's Library and
// per-user cache folder, with sizes and categories, largest first.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/LeftoverFile.h"
#include "safety/TemporaryFiles.h"

namespace corvane::platform {
class CodeSigning;
class ConfigurationStrings;
class FileFlagReader;
class FolderLister;
class HomeFolders;
class TrashLocations;
}  // namespace corvane::platform

namespace corvane::service {

class LeftoverScanService {
 public:
  // What the scan reads the system through. Every member is set and
  // outlives the service.
  struct Environment {
    platform::HomeFolders* homes;
    const platform::FolderLister* folderLister;
    const platform::ConfigurationStrings* configurationStrings;
    platform::CodeSigning* codeSigning;
    // What the Trash rules judge temporary files against.
    const platform::TrashLocations* trashLocations;
    const platform::FileFlagReader* fileFlags;

    // The production layer.
    static Environment system();
  };

  explicit LeftoverScanService(Environment environment) : environment_(environment) {}

  // Never fails: unreadable folders contribute nothing.
  std::vector<records::LeftoverFile> scanLeftovers(const std::string& bundleIdentifier,
                                                  const std::optional<std::string>& applicationPath) const;

  // One page of the application's temporary files after the cursor; none
  // when the application is not eligible or the folder cannot be listed.
  std::optional<safety::UninstallLeftoverRules::TemporaryFilePage> temporaryLeftoverPage(
      const std::string& bundleIdentifier, const std::string& applicationPath,
      const std::optional<safety::UninstallLeftoverRules::TemporaryFileCursor>& cursor) const;

 private:
  Environment environment_;
};

}  // namespace corvane::service
