// The leftover scan: what one application left in the user's Library and
// per-user cache folder, with sizes and categories, largest first.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/LeftoverFile.h"

namespace corvane::platform {
class CodeSigning;
class ConfigurationStrings;
class FolderLister;
class HomeFolders;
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

    // The production layer.
    static Environment system();
  };

  explicit LeftoverScanService(Environment environment) : environment_(environment) {}

  // Never fails: unreadable folders contribute nothing.
  std::vector<records::LeftoverFile> scanLeftovers(const std::string& bundleIdentifier,
                                                  const std::optional<std::string>& applicationPath) const;

 private:
  Environment environment_;
};

}  // namespace corvane::service
