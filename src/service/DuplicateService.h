// The duplicate-file work: finding candidates, digesting them and moving
// verified copies to the Trash, all below the process's home folder. The
// rules it runs live with the other safety rules; this is where they meet
// the system.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "safety/DuplicateFileRecords.h"

namespace corvane::platform {
class CloudDownloadStatus;
class FileFlagReader;
class HomeFolders;
class Trash;
class TrashLocations;
}  // namespace corvane::platform

namespace corvane::service {

class DuplicateService {
 public:
  // What the duplicate work reaches the system through. Every member is set
  // and outlives the service; tests replace the parts they exercise.
  struct Environment {
    // The process's home folder is the root of every duplicate command; the
    // Trash rules judge against the user database home, else that one.
    const platform::HomeFolders* homes;
    const platform::TrashLocations* trashLocations;
    platform::Trash* trash;
    const platform::FileFlagReader* fileFlags;
    const platform::CloudDownloadStatus* downloads;

    // The production layer.
    static Environment system();
  };

  explicit DuplicateService(Environment environment) : environment_(environment) {}

  // The candidates below the given folders, or below the whole home folder
  // without any.
  safety::DuplicateFileSafety::Discovery discover(const std::optional<std::vector<std::string>>& roots) const;
  // The digests of the candidates that pass the rules, by path as sent.
  safety::DuplicateFileSafety::Digests digestCandidates(const std::vector<std::string>& paths, bool sample) const;
  // Each plan verified and carried out in turn, its copies checked against
  // the Trash rules of this request and moved to the Trash one by one.
  safety::DuplicateFileSafety::Result trashVerified(const std::vector<safety::DuplicateFileSafety::Plan>& plans,
                                                    bool validateOnly) const;

 private:
  Environment environment_;
};

}  // namespace corvane::service
