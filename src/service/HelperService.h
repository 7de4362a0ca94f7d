// The file-and-system service: one shared object whose operations do the
// work behind most socket commands. Each feature lives in its own file.
#pragma once

#include <cstdint>
#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/fs/FileError.h"
#include "platform/fs/HeldEntry.h"
#include "platform/process/Subprocess.h"
#include "service/DeletionResult.h"
#include "records/IOSBackupIPC.h"
#include "service/HelperProcessSnapshot.h"

namespace corvane::records {
struct LaunchAgentIPC;
struct LeftoverFile;
struct SimulatorRuntimeImageIPC;
struct DocumentVersionSnapshotIPC;
struct ScanPathsItem;
struct LoginWindowItemIPC;
}  // namespace corvane::records

namespace corvane::platform {
class Clock;
class CodeSigning;
class ConfigurationStrings;
class DocumentVersionStore;
class FolderLister;
class FileFlagReader;
class HomeFolders;
class ProcessTable;
class RunningApplications;
struct RunningApplication;
class Sleeper;
class Trash;
class TrashLocations;
}  // namespace corvane::platform

namespace corvane::service {

// The result of one AppleScript run: no message means success.
struct AppleScriptResult {
  std::int64_t errorNumber = 0;
  std::optional<std::string> message;
};

struct LeftoverOwnershipVerdict;
struct LargeFileScan;  // PathScans.h
class ProcessCPUSampler;

class HelperService {
 public:
  // An application as the leftover-ownership rules see it (LeftoverOwnership.h).
  struct LeftoverOwner;
  // The other applications are handed to the rules as owners.
  using LeftoverOwnershipApp = LeftoverOwner;

  // What the service reaches the system through; tests replace parts of it.
  // Every member must outlive the service.
  struct Environment {
    // Deletion and trashing.
    platform::HomeFolders* homes;
    platform::Sleeper* sleeper;
    platform::RunningApplications* runningApplications;
    platform::TrashLocations* trashLocations;
    platform::Trash* trash;
    const platform::FileFlagReader* fileFlags;
    platform::ToolPaths tools;

    // Leftover scans; none means the production layer.
    const platform::FolderLister* folderLister = nullptr;
    const platform::ConfigurationStrings* configurationStrings = nullptr;
    platform::CodeSigning* codeSigning = nullptr;
    // Stored document versions; none means the production layer.
    const platform::DocumentVersionStore* documentVersions = nullptr;
    // Processes; none means the production table.
    const platform::ProcessTable* processTable = nullptr;

    // The production layer.
    static Environment system();
  };

  // The one instance, created on first use from any thread; never destroyed.
  static HelperService& shared();

  explicit HelperService(Environment environment);
  ~HelperService();
  HelperService(const HelperService&) = delete;
  HelperService& operator=(const HelperService&) = delete;

  const Environment& environment() const { return environment_; }
  const platform::DocumentVersionStore& documentVersionStore() const;

  // --- Shared routines ---
  // Allocated bytes of everything below the folder; 0 when it cannot be read.
  std::int64_t directorySize(const std::string& folder) const;

  // --- Deleting and trashing paths ---
  DeletionResult deletePaths(const std::vector<std::string>& paths, bool moveToTrash,
                             bool clearDirectoryContents);
  // A caller's own rule for where a held entry really is (the real folder
  // and the name): the error text that follows "<path>: " when it refuses.
  using LocationJudge =
      std::function<std::optional<std::string>(const std::string& path, const std::string& location)>;
  // deletePaths, each held entry also judged by the caller's rule.
  DeletionResult deletePaths(const std::vector<std::string>& paths, bool moveToTrash, bool clearDirectoryContents,
                             const LocationJudge& judge);
  // deletePaths on entries a guard already held, one per path in order, so
  // that the act reaches exactly what the guard checked. The rules, and the
  // caller's rule when given, judge each entry by where it is when acted on.
  DeletionResult deleteHeldPaths(const std::vector<std::string>& paths, std::vector<platform::HeldEntryResult> held,
                                 bool moveToTrash, bool clearDirectoryContents, const LocationJudge& judge = {});
  // The folder's contents to the Trash, item by item; the bytes of the
  // items moved, or the failure that stopped the walk.
  std::variant<std::int64_t, platform::FileError> trashDirectoryContents(const std::string& folder);
  // The folder's contents removed; permission failures are passed over.
  std::optional<platform::FileError> removeDirectoryContents(const std::string& folder);
  // Permanent removal of one item (used for system-managed locations).
  std::optional<platform::FileError> removeItem(const std::string& path, bool isFolder);
  bool isRootOwnedApplicationError(const std::string& path, const platform::FileError& error,
                                   bool moveToTrash) const;
  // Quits every running instance of the bundle at the path; the
  // "CorvaneHelper.Delete" 1001 error when one survives.
  std::optional<platform::FileError> quitAppBeforeDelete(const std::string& path);
  AppleScriptResult runAppleScript(const std::string& script, double timeLimitSeconds);
  // What runAppleScript would answer now because its runner cannot start;
  // none when it can.
  std::optional<AppleScriptResult> appleScriptRunnerStartFailure() const;
  static bool isPermissionError(const platform::FileError& error);

  // --- Leftover scan ---
  // home + "/Library/" + r for every relative path r, joined as they stand.
  // What the application left in the user's Library and cache folders,
  // largest first. Never fails: unreadable folders contribute nothing.
  std::vector<records::LeftoverFile> scanLeftovers(const std::string& bundleIdentifier,
                                                  const std::optional<std::string>& applicationPath) const;
  static std::vector<std::string> homeLibraryPaths(const std::set<std::string>& relativePaths,
                                                   const std::string& home);

  // --- Path scans and listings (PathScans.h) ---
  std::vector<records::ScanPathsItem> scanPaths(const std::vector<std::string>& paths, std::int64_t maxItems,
                                               bool reportMeasurements) const;
  std::optional<std::vector<records::ScanPathsItem>> listDirectory(const std::string& folder, bool measureSizes) const;
  std::vector<std::string> listSubdirectories(const std::string& folder,
                                              const std::vector<std::string>& excludeNames) const;
  LargeFileScan findLargeFiles(const std::vector<std::string>& paths, std::int64_t minSize, std::int64_t maxItems,
                               bool preferLogicalSize, const std::vector<std::string>& excludeDirectoryNames,
                               const std::vector<std::string>& excludeDirectorySuffixes) const;
  std::vector<std::string> scanDarwinUserCaches() const;
  // ".git", ".hg" or ".svn" exists in the folder (links followed).
  bool hasVersionControlMarker(const std::string& folder) const;
  bool isProjectRoot(const std::string& folder) const;

  // --- Leftover ownership (LeftoverOwnership.h) ---
  static std::optional<LeftoverOwner> leftoverOwner(const std::string& applicationPath);
  static std::optional<LeftoverOwner> leftoverOwner(const std::string& applicationPath, platform::CodeSigning& signing);
  static LeftoverOwnershipVerdict leftoverOwnershipVerdict(const std::string& leftoverPath, const LeftoverOwner& owner,
                                                           const std::vector<LeftoverOwnershipApp>& others,
                                                           const std::optional<std::string>& home);
  static LeftoverOwnershipVerdict groupContainerOwnershipVerdict(const std::string& groupFolderName,
                                                                 const LeftoverOwner& owner,
                                                                 const std::vector<const LeftoverOwner*>& distinctOthers);
  static bool matchesOwnerIdentifier(std::string_view component, const LeftoverOwner& application, bool allowSuffixes);
  static bool matchesOwnerNameVariant(std::string_view component, const LeftoverOwner& application);
  static std::vector<std::string> ownerNameCandidates(const LeftoverOwner& application);
  // Equal standardised forms, else equal once symbolic links are resolved.
  static bool pathsAreEquivalent(const std::string& a, const std::string& b);
  static bool pathListContainsEquivalent(const std::vector<std::string>& paths, const std::string& path);

  // --- Simulator runtimes ---
  // The installed runtime images in the tools' order (largest first), each
  // with its size measured on disk where it is mounted; empty when the tools
  // cannot list them.
  std::vector<records::SimulatorRuntimeImageIPC> scanSimulatorRuntimes() const;
  // Measures one mounted image and stores the size (also 0) under its
  // identifier, then leaves the group.
  void measureRuntimeSize(const std::string& mountPath, std::mutex& lock,
                          std::map<std::string, std::int64_t>& measurements, const std::string& identifier,
                          std::latch& group) const;

  // --- iOS backups ---
  // The backups in the MobileSync folder, largest first; none when the
  // folder cannot be listed.
  std::optional<std::vector<records::IOSBackupIPC>> scanIOSBackups() const;
  // None when the entry is not a folder.
  std::optional<records::IOSBackupIPC> readIOSBackup(const std::string& name, const std::string& backupFolder) const;
  // --- Launch agents and login-window items ---
  // They only read and change the files in the user's Library folder; no
  // running agent is stopped or unloaded.
  // The agents of the launch-agents folder by file name; none when the
  // folder cannot be listed.
  std::optional<std::vector<records::LaunchAgentIPC>> readLaunchAgents() const;
  // None unless the name ends in ".plist" or ".plist.disabled".
  static std::optional<records::LaunchAgentIPC> readLaunchAgent(const std::string& fileName,
                                                               const std::string& folder);
  // Renames the agent file to end in ".disabled"; none means success.
  std::optional<std::string> disableLaunchAgent(const std::string& path) const;
  // The login window's items by path; none when its file exists but is not
  // a readable dictionary.
  std::optional<std::vector<records::LoginWindowItemIPC>> readLoginWindowItems() const;
  // Removes the items with exactly that path; none means success.
  std::optional<std::string> disableLoginWindowItem(const std::string& targetPath) const;
  // A ".plist" or ".plist.disabled" name directly in the launch-agents folder
  // (the folders on the way resolved, the file itself not).
  bool isDisableableLaunchAgentPath(const std::string& path) const;
  // An absolute path other than the login-window file itself.
  bool isValidLoginItemTargetPath(const std::string& targetPath) const;
  std::string launchAgentsFolder() const;
  std::string loginWindowFile() const;
  // --- Uninstall plans (UninstallPlan.cpp) ---
  // Removes the application (removeApp) and then its approved leftovers and
  // temporary files, or, when it stays installed, only the leftovers that
  // provably belong to it, through the Trash. Never fails as a whole.
  DeletionResult deleteUninstallPlan(const std::string& appPath, const std::vector<std::string>& leftoverPaths,
                                     const std::vector<std::string>& temporaryPaths, bool moveToTrash,
                                     const std::optional<std::string>& bundleId, bool removeApp);
  // True when every instance has ended; true for none.
  static bool allInstancesTerminated(const std::vector<platform::RunningApplication>& instances);
  static std::vector<LeftoverOwnershipApp> makeOwnershipApps(const std::vector<LeftoverOwner>& owners);
  // The copies of an application the system knows for the identifier.
  std::vector<std::string> installedApplicationCopies(const std::string& bundleIdentifier,
                                                      const std::string& home) const;

  // --- Trashing applications through the file manager (FinderTrash.cpp) ---
  // None when the bundle is gone from its place; else the error text.
  std::optional<std::string> trashViaFinder(const std::string& path);
  // --- Processes (HelperProcessSnapshot.h) ---
  // Bundle identifiers that terminateApp refuses, lower-cased.
  static const std::set<std::string, std::less<>>& protectedBundleIdentifiers();
  // Serialised listings, so that CPU samples never interleave.
  std::vector<HelperProcessSnapshot> listProcesses(bool includeSystemProcesses);
  std::optional<HelperProcessSnapshot> captureProcess(pid_t pid) const;
  TerminationResult terminateProcess(const HelperProcessSnapshot& snapshot, bool force) const;
  // Ends every running instance; false when refused or when one declines.
  bool terminateApp(const std::string& bundleIdentifier, bool force) const;

 private:
  const platform::ProcessTable& processTable() const;

  Environment environment_;
  std::mutex processListLock_;
  std::unique_ptr<ProcessCPUSampler> processCPUSampler_;
};

}  // namespace corvane::service
