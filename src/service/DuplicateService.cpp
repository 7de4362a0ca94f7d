/*
 * Runs the duplicate-file rules against the injected environment, with the process's home folder
 * as the root of each request. The service keeps no state between calls besides that environment:
 * what discover and digestCandidates return reaches trashVerified only through the plans its
 * caller passes in.
 */
#include "service/DuplicateService.h"

#include "platform/fs/CloudDownloadStatus.h"
#include "platform/fs/FileFlags.h"
#include "platform/trash/Trash.h"
#include "platform/trash/TrashLocations.h"
#include "platform/user/HomeFolders.h"
#include "safety/DuplicateFileDigests.h"
#include "safety/DuplicateFileDiscovery.h"
#include "safety/DuplicateFileTrashing.h"
#include "safety/TrashSafety.h"

namespace corvane::service {

namespace Duplicates = safety::DuplicateFileSafety;

DuplicateService::Environment DuplicateService::Environment::system() {
  // The empty braces start every pointer at null, so a member added to Environment must also be
  // assigned here before a method dereferences it.
  Environment environment{};
  environment.homes = &platform::systemHomeFolders();
  environment.trashLocations = &platform::systemTrashLocations();
  environment.trash = &platform::systemTrash();
  environment.fileFlags = &platform::statxFileFlagReader();
  environment.downloads = &platform::systemCloudDownloadStatus();
  return environment;
}

Duplicates::Discovery DuplicateService::discover(const std::optional<std::vector<std::string>>& roots) const {
  // The home folder is asked for anew on each call. This search cannot be cancelled, and the
  // strings handed to the callback are dropped.
  return Duplicates::discover(roots, environment_.homes->processHome(), Duplicates::neverCancelled,
                              [](const std::string&) {}, /*parallelStarts=*/true);
}

Duplicates::Digests DuplicateService::digestCandidates(const std::vector<std::string>& paths, bool sample) const {
  return Duplicates::digestCandidates(paths, environment_.homes->processHome(), sample, *environment_.downloads);
}

Duplicates::Result DuplicateService::trashVerified(const std::vector<Duplicates::Plan>& plans,
                                                   bool validateOnly) const {
  // One answer of the home folders for the whole request: the root and the
  // Trash rules see the same one.
  const platform::HomeFoldersSnapshot homes(*environment_.homes);
  const std::string root = homes.processHome();
  // homes is declared before steps and so is destroyed after it, which keeps the snapshot alive
  // for as long as the steps may use it.
  Duplicates::CheckedTrashSteps steps(
      root, safety::TrashSafety::environmentFrom(homes, *environment_.trashLocations, *environment_.fileFlags),
      *environment_.trash);
  return Duplicates::trashVerified(plans, root, validateOnly, Duplicates::neverCancelled, steps,
                                   *environment_.downloads);
}

}  // namespace corvane::service
