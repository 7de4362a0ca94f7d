// The file-and-system service: one shared object made of one service per
// feature. Each feature is built from the part of the system it reaches, so
// a test builds only the feature it exercises; the shared instance builds
// every one of them over the production layer.
#pragma once

#include <memory>

namespace corvane::service {

class BackupAndVersionService;
class DeletionService;
class DeveloperCacheService;
class DuplicateService;
class LaunchItemService;
class LeftoverScanService;
class PathScanService;
class ProcessService;
class SimulatorRuntimeService;
class StatusService;
class UninstallService;

class HelperService {
 public:
  // The one instance, created on first use from any thread; never destroyed.
  static HelperService& shared();

  HelperService(const HelperService&) = delete;
  HelperService& operator=(const HelperService&) = delete;

  // Deleting and trashing paths, quitting applications before their bundle
  // goes, the file manager's Trash (DeletionService.h).
  DeletionService& deletion() { return *deletion_; }
  // What an application left in the user's Library (LeftoverScan.h).
  LeftoverScanService& leftoverScan() { return *leftoverScan_; }
  // Applications removed with their leftovers (UninstallPlan.h).
  UninstallService& uninstall() { return *uninstall_; }
  // Sizes, listings, large files and project roots (PathScans.h).
  PathScanService& pathScans() { return *pathScans_; }
  // Clearing the editors' cache folders (DeveloperCaches.h).
  DeveloperCacheService& developerCaches() { return *developerCaches_; }
  // Duplicate files found, digested and trashed once verified
  // (DuplicateService.h).
  DuplicateService& duplicates() { return *duplicates_; }
  // Listing and ending processes and applications (ProcessService.h).
  ProcessService& processes() { return *processes_; }
  // Launch agents and login-window items (LaunchItems.h).
  LaunchItemService& launchItems() { return *launchItems_; }
  // iOS backups and stored document versions (BackupsAndVersions.h).
  BackupAndVersionService& backupsAndVersions() { return *backupsAndVersions_; }
  // The developer tools' simulator runtimes (SimulatorRuntimes.h).
  SimulatorRuntimeService& simulatorRuntimes() { return *simulatorRuntimes_; }
  // Full Disk Access, file identities, digests, thumbnails, image metadata
  // and the published helper version (StatusService.h).
  StatusService& status() { return *status_; }

 private:
  HelperService();
  ~HelperService();

  std::unique_ptr<DeletionService> deletion_;
  std::unique_ptr<LeftoverScanService> leftoverScan_;
  std::unique_ptr<UninstallService> uninstall_;
  std::unique_ptr<PathScanService> pathScans_;
  std::unique_ptr<DeveloperCacheService> developerCaches_;
  std::unique_ptr<DuplicateService> duplicates_;
  std::unique_ptr<ProcessService> processes_;
  std::unique_ptr<LaunchItemService> launchItems_;
  std::unique_ptr<BackupAndVersionService> backupsAndVersions_;
  std::unique_ptr<SimulatorRuntimeService> simulatorRuntimes_;
  std::unique_ptr<StatusService> status_;
};

}  // namespace corvane::service
