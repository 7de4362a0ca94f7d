// Deleting and trashing paths: every path judged by the deletion rules right
// before it is touched and acted on through the folder held for it; a
// running application quit before its bundle goes to the Trash; and the file
// manager asked, through a script, to move an application to the Trash.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Result.h"
#include "platform/fs/FileError.h"
#include "platform/fs/HeldEntry.h"
#include "platform/process/Subprocess.h"
#include "service/DeletionResult.h"

namespace corvane::platform {
class FileFlagReader;
class HomeFolders;
class RunningApplications;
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

class DeletionService {
 public:
  // What deletion reaches the system through. Every member is set and
  // outlives the service; tests replace the parts they exercise.
  struct Environment {
    platform::HomeFolders* homes;
    platform::Sleeper* sleeper;
    platform::RunningApplications* runningApplications;
    platform::TrashLocations* trashLocations;
    platform::Trash* trash;
    const platform::FileFlagReader* fileFlags;
    platform::ToolPaths tools;  // the script runner

    // The production layer.
    static Environment system();
  };

  explicit DeletionService(Environment environment);
  DeletionService(const DeletionService&) = delete;
  DeletionService& operator=(const DeletionService&) = delete;

  const Environment& environment() const { return environment_; }

  DeletionResult deletePaths(const std::vector<std::string>& paths, bool moveToTrash,
                             bool clearDirectoryContents);
  // A caller's own rule for where a held entry really is (the real folder
  // and the name): the error text that follows "<path>: " when it refuses.
  using LocationJudge =
      std::function<std::optional<std::string>(const std::string& path, const std::string& location)>;
  // deletePaths for a caller that judges too: each held entry also judged
  // by the caller's rule, and every rule against the home folders the
  // caller's request sees (its snapshot, so that both judge alike).
  DeletionResult deletePaths(const std::vector<std::string>& paths, bool moveToTrash, bool clearDirectoryContents,
                             const LocationJudge& judge, const platform::HomeFolders& requestHomes);
  // deletePaths on entries a guard already held, one per path in order, so
  // that the act reaches exactly what the guard checked. The rules, and the
  // caller's rule when given, judge each entry by where it is when acted on.
  DeletionResult deleteHeldPaths(const std::vector<std::string>& paths, std::vector<platform::HeldEntryResult> held,
                                 bool moveToTrash, bool clearDirectoryContents, const LocationJudge& judge,
                                 const platform::HomeFolders& requestHomes);
  // The folder's contents to the Trash, item by item; the bytes of the
  // items moved, or the failure that stopped the walk.
  platform::Result<std::int64_t> trashDirectoryContents(const std::string& folder);
  // The folder's contents removed; permission failures are passed over.
  platform::Status removeDirectoryContents(const std::string& folder);
  // Permanent removal of one item (used for system-managed locations).
  platform::Status removeItem(const std::string& path, bool isFolder);
  bool isRootOwnedApplicationError(const std::string& path, const platform::FileError& error,
                                   bool moveToTrash) const;

  // Quits every running instance of the bundle at the path; the
  // "CorvaneHelper.Delete" 1001 error when one survives.
  platform::Status quitAppBeforeDelete(const std::string& path);
  AppleScriptResult runAppleScript(const std::string& script, double timeLimitSeconds);
  // What runAppleScript would answer now because its runner cannot start;
  // none when it can.
  std::optional<AppleScriptResult> appleScriptRunnerStartFailure() const;
  // Moves an application bundle to the Trash through the file manager: none
  // when the bundle is gone from its place; else the error text.
  std::optional<std::string> trashViaFinder(const std::string& path);

 private:
  Environment environment_;
};

}  // namespace corvane::service
