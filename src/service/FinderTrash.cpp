// Moving an application bundle to the Trash by asking the file manager
// through a script; success is judged only by the bundle being gone.
#include "platform/data/PathText.h"
#include "platform/user/StandardizedPath.h"
#include "platform/fs/FileError.h"
#include "platform/runtime/ProcessLog.h"
#include "platform/fs/SystemPath.h"
#include "safety/DeletionSafety.h"
#include "service/DeletionService.h"
#include "platform/data/Unicode.h"
#include "platform/user/HomeFolders.h"
#include "service/RealHomeDirectory.h"

namespace corvane::service {

namespace {

constexpr double kScriptTimeLimitSeconds = 180;

// Backslashes first, so the ones added for quotes are not doubled.
std::string escapedForScript(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '\\') escaped += "\\\\";
    else escaped += c;
  }
  std::string quoted;
  for (const char c : escaped) {
    if (c == '"') quoted += "\\\"";
    else quoted += c;
  }
  return quoted;
}

}  // namespace

std::optional<std::string> DeletionService::trashViaFinder(const std::string& path) {
  const platform::HomeFoldersSnapshot homes(*environment_.homes);
  const std::string standardized = platform::standardizePath(path, homes);
  const auto established = establishedHome(homes);
  // Without the user's home folder nothing can tell where Applications is.
  if (!established)
    return standardized + ": " + platform::repairUtf8(homeUnknownError(standardized).taggedDescription());
  const std::string& home = *established;

  bool isFolder = false;
  if (!safety::DeletionSafety::isAppInApplicationsFolder(path, home) ||
      !platform::itemExists(standardized, platform::FollowLinks::yes, &isFolder) || !isFolder)
    return standardized + ": not a safe application bundle in Applications [CorvaneHelper.Finder:1]";

  const auto failed = [&](const AppleScriptResult& run) {
    platform::processLog("trashViaFinder failed " + standardized + ": " + std::to_string(run.errorNumber) + " " +
                         *run.message);
    return standardized + ": " + *run.message + " " + platform::errorTag("CorvaneHelper.Finder", run.errorNumber);
  };
  // A runner that cannot start could not move the bundle anyway: nothing is
  // asked to quit for an act that cannot happen.
  if (auto cannotStart = appleScriptRunnerStartFailure()) return failed(*cannotStart);

  if (auto quit = quitAppBeforeDelete(standardized); !quit)
    return standardized + ": " + quit.error().description + " [CorvaneHelper.Delete:1001]";

  const std::string script =
      "tell application \"Finder\" to delete (POSIX file \"" + escapedForScript(standardized) + "\" as alias)";
  const auto run = runAppleScript(script, kScriptTimeLimitSeconds);
  if (run.message) return failed(run);

  if (platform::itemExists(standardized, platform::FollowLinks::yes))
    return standardized + ": Finder did not move the app [CorvaneHelper.Finder:2]";
  platform::processLog("trashViaFinder done: " + standardized);
  return std::nullopt;
}

}  // namespace corvane::service
