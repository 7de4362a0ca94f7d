/*
 * Builds the shared service object with every feature bound to its production environment. The
 * first call of shared() runs the constructor, which creates all feature services at once, and
 * later calls return the same object. Deletion is the one feature others lean on: uninstalling and
 * clearing developer caches receive a reference to it.
 */
#include "service/HelperService.h"

#include "service/BackupsAndVersions.h"
#include "service/DeletionService.h"
#include "service/DeveloperCaches.h"
#include "service/DuplicateService.h"
#include "service/LaunchItems.h"
#include "service/LeftoverScan.h"
#include "service/PathScans.h"
#include "service/ProcessService.h"
#include "service/SimulatorRuntimes.h"
#include "service/StatusService.h"
#include "service/UninstallPlan.h"

namespace corvane::service {

HelperService& HelperService::shared() {
  // A function-local static is created once even when threads race to it;
  // it is leaked on purpose so that it outlives every client thread.
  static HelperService* const instance = new HelperService();
  return *instance;
}

// Members are initialised in the order the class declares them, so deletion_ must stay declared
// before uninstall_ and developerCaches_, whose initialisers dereference it.
HelperService::HelperService()
    : deletion_(std::make_unique<DeletionService>(DeletionService::Environment::system())),
      leftoverScan_(std::make_unique<LeftoverScanService>(LeftoverScanService::Environment::system())),
      uninstall_(std::make_unique<UninstallService>(*deletion_, UninstallService::Environment::system())),
      pathScans_(std::make_unique<PathScanService>(PathScanService::Environment::system())),
      developerCaches_(
          std::make_unique<DeveloperCacheService>(*deletion_, DeveloperCacheService::Environment::system())),
      duplicates_(std::make_unique<DuplicateService>(DuplicateService::Environment::system())),
      processes_(std::make_unique<ProcessService>(ProcessService::Environment::system())),
      launchItems_(std::make_unique<LaunchItemService>(LaunchItemService::Environment::system())),
      backupsAndVersions_(
          std::make_unique<BackupAndVersionService>(BackupAndVersionService::Environment::system())),
      simulatorRuntimes_(std::make_unique<SimulatorRuntimeService>(SimulatorRuntimeService::Environment::system())),
      status_(std::make_unique<StatusService>(StatusService::Environment::system())) {}

// Defined here because unique_ptr needs the complete feature types to delete them, and the header
// only forward-declares them.
HelperService::~HelperService() = default;

}  // namespace corvane::service
