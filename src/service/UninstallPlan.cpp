// Uninstall plans: an application removed first and its leftovers and
// temporary files after it, or the leftovers of an application that stays.
// Nothing in a plan is trusted; every doubt refuses and touches nothing.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "platform/user/ConfigurationStrings.h"
#include "platform/data/PathText.h"
#include "platform/runtime/ProcessLog.h"
#include "platform/apps/RunningApplications.h"
#include "platform/fs/SystemPath.h"
#include "platform/data/Unicode.h"
#include "platform/codesign/SystemCodeSigning.h"
#include "safety/DeletionSafety.h"
#include "safety/TemporaryFiles.h"
#include "safety/TrashSafety.h"
#include "safety/UninstallGuard.h"
#include "safety/UninstallLeftoverRules.h"
#include "safety/UninstallPathGuard.h"
#include "safety/UninstallSigningIdentity.h"
#include "service/DarwinUserCache.h"
#include "service/DeletionWork.h"
#include "service/HelperService.h"
#include "service/LeftoverOwnership.h"
#include "service/RealHomeDirectory.h"
#include "service/ResultOrderings.h"
#include "service/UninstallPlanSubject.h"

namespace corvane::service {

namespace {

namespace DeletionSafety = safety::DeletionSafety;
namespace TrashSafety = safety::TrashSafety;
namespace UninstallGuard = safety::UninstallGuard;
namespace UninstallPathGuard = safety::UninstallPathGuard;
namespace Rules = safety::UninstallLeftoverRules;
using detail::InstalledApplications;
using detail::LeftoverJudges;
using detail::OtherApplications;
using detail::PlanSubject;
using detail::identifyPlan;
using detail::otherApplications;
using detail::readSignature;
using platform::FileError;

constexpr std::string_view kNotRemovedSuffix = " — not touched: the app was not removed [Corvane.Uninstall:1300]";
constexpr std::string_view kUnknownIdentifierSuffix =
    " — not touched: the app's bundle id is unknown [CorvaneHelper.Delete:1008]";

// Missing in the sense of "already gone": the kernel found nothing. A text
// it cannot be asked about (EINVAL) is not evidence of absence; it is left to
// the deletion, which reports it.
bool isAlreadyGone(const std::string& path) {
  struct stat status {};
  const int error = platform::statPath(path, status, platform::FollowLinks::yes);
  return error != 0 && error != EINVAL;
}

std::string withoutExtension(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string guardRefusalText(const std::string& path) {
  return path + ": " + UninstallGuard::makeError(UninstallGuard::Reason::outsideAppDataLocations(), path).description;
}

// "<path>: <text>", tagged with the error's domain and code unless the text
// already ends with its own tag (the refusals of the safety rules do).
std::string temporaryFileErrorText(const std::string& path, const FileError& error) {
  const std::string text = platform::repairUtf8(error.description);
  if (text.ends_with(error.tag())) return path + ": " + text;
  return path + ": " + text + " " + error.tag();
}

// What the original platform says for an error with no description of its own.
FileError stillRunningError() {
  return platform::domainError("CorvaneHelper.Delete", 1001,
                               "The operation couldn\u2019t be completed. (CorvaneHelper.Delete error 1001.)");
}

void append(std::vector<std::string>& to, const std::vector<std::string>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

// Every leftover and temporary file reported untouched with the same text.
DeletionResult untouched(DeletionResult result, const std::vector<std::string>& leftovers,
                         const std::vector<std::string>& temporaryPaths, std::string_view suffix) {
  for (const auto& path : leftovers) result.errors.push_back(path + std::string(suffix));
  for (const auto& path : temporaryPaths) result.errors.push_back(path + std::string(suffix));
  return result;
}

// What became of the temporary files.
struct TemporaryOutcome {
  std::vector<std::string> deleted;
  std::int64_t bytes = 0;
  std::vector<std::string> refusals;
};


DeletionResult removeApplication(HelperService& service, const std::string& appPath, bool moveToTrash,
                                 bool removeApp) {
  if (!removeApp) return {false, {}, {}, 0};
  if (isAlreadyGone(appPath)) return {true, {appPath}, {}, 0};  // already gone counts as removed
  return service.deletePaths({appPath}, moveToTrash, false);
}

// The answer when the leftovers cannot or need not be looked at: the
// application was not removed, nothing else was asked for, or whose
// leftovers they are is unknown.
std::optional<DeletionResult> earlyAnswer(const std::string& appPath, const DeletionResult& app,
                                          const std::vector<std::string>& leftovers,
                                          const std::vector<std::string>& temporaryPaths,
                                          const std::string& identifier, bool removeApp) {
  const bool appRemoved = !removeApp || HelperService::pathListContainsEquivalent(app.deletedPaths, appPath);
  if (!appRemoved) {
    DeletionResult result{false, {}, app.errors, 0};
    if (result.errors.empty()) result.errors.push_back(appPath + ": app was not removed [CorvaneHelper.Delete:1004]");
    platform::processLog("deleteUninstallPlan app failed — leftovers untouched (" + std::to_string(leftovers.size()) +
                         ")");
    return untouched(std::move(result), leftovers, temporaryPaths, kNotRemovedSuffix);
  }
  if (leftovers.empty() && temporaryPaths.empty()) {
    platform::processLog("deleteUninstallPlan done: app-only freed=" + std::to_string(app.freedSpace));
    return app;
  }
  if (identifier.empty()) {
    platform::processLog("deleteUninstallPlan: bundle id unknown — leftovers untouched (" +
                         std::to_string(leftovers.size()) + ")");
    return untouched({true, app.deletedPaths, app.errors, app.freedSpace}, leftovers, temporaryPaths,
                     kUnknownIdentifierSuffix);
  }
  return std::nullopt;
}

// The approved leftovers: with the application removed, deleted as asked
// (those already gone counted apart); with the application staying, each
// through the Trash while no instance of it runs.
DeletionResult removeApprovedLeftovers(HelperService& service, const std::vector<std::string>& approved,
                                       bool moveToTrash, bool removeApp, const std::string& identifier,
                                       const HelperService::LocationJudge& judgeHeld,
                                       std::vector<std::string>& alreadyGone) {
  DeletionResult removed{true, {}, {}, 0};
  if (removeApp) {
    std::vector<std::string> present;
    for (const auto& leftover : approved) (isAlreadyGone(leftover) ? alreadyGone : present).push_back(leftover);
    if (!present.empty()) removed = service.deletePaths(present, moveToTrash, false, judgeHeld);
    return removed;
  }
  auto& running = *service.environment().runningApplications;
  const detail::DeletionWork work(service);
  for (const auto& leftover : approved) {
    if (auto blocking = TrashSafety::blockingItem(leftover, work.trashEnvironment())) {
      removed.errors.push_back(leftover + ": " + TrashSafety::makeError(*blocking).description);
      continue;
    }
    if (!HelperService::allInstancesTerminated(running.withBundleIdentifier(identifier))) {
      removed.errors.push_back(leftover + ": app still running [CorvaneHelper.Delete:1001]");
      continue;
    }
    // Always through the Trash: what stays installed may want it back.
    const auto outcome = service.deletePaths({leftover}, true, false, judgeHeld);
    append(removed.deletedPaths, outcome.deletedPaths);
    append(removed.errors, outcome.errors);
    removed.freedSpace += outcome.freedSpace;
  }
  return removed;
}

// The temporary files, each once, in text order. refuseAll: an application
// that stays shares its identifier with another owner, so none provably
// belongs to it.
TemporaryOutcome removeTemporaryFiles(const HelperService& service, const std::vector<std::string>& temporaryPaths,
                                      const std::string& home, const PlanSubject& subject, bool refuseAll) {
  const auto& environment = service.environment();
  std::vector<std::string> temporary;
  for (const auto& path : temporaryPaths)
    if (std::none_of(temporary.begin(), temporary.end(),
                     [&](const std::string& seen) { return platform::canonicallyEquivalent(seen, path); }))
      temporary.push_back(path);
  sortInTextOrder(temporary);
  std::optional<std::string> temporaryFolder;
  if (environment.configurationStrings)
    temporaryFolder = Rules::temporaryDirectory(std::nullopt, *environment.configurationStrings);
  TemporaryOutcome outcome;
  for (const auto& path : temporary) {
    std::optional<FileError> failure;
    if (const auto verdict = DeletionSafety::verdict(path, home); verdict != DeletionSafety::Verdict::allowed) {
      failure = DeletionSafety::makeError(verdict);
    } else if (refuseAll) {
      failure = UninstallGuard::makeError(UninstallGuard::Reason::outsideAppDataLocations(), path);
    } else if (!HelperService::allInstancesTerminated(
                   environment.runningApplications->withBundleIdentifier(subject.identifier))) {
      failure = stillRunningError();
    } else if (environment.configurationStrings && !temporaryFolder) {
      // The injected layer names no folder: nothing can be proved.
      failure = UninstallGuard::makeError(UninstallGuard::Reason::outsideAppDataLocations(), path);
    } else {
      auto deleted = Rules::deleteTemporaryFile(path, subject.identifier, subject.signingIdentity, temporaryFolder);
      if (auto* bytes = std::get_if<std::int64_t>(&deleted)) {
        outcome.deleted.push_back(path);
        outcome.bytes += *bytes;
        continue;
      }
      failure = std::get<FileError>(std::move(deleted));
    }
    outcome.refusals.push_back(temporaryFileErrorText(path, *failure));
  }
  return outcome;
}

}  // namespace

bool HelperService::allInstancesTerminated(const std::vector<platform::RunningApplication>& instances) {
  return std::all_of(instances.begin(), instances.end(),
                     [](const platform::RunningApplication& app) { return platform::hasTerminated(app); });
}

std::vector<HelperService::LeftoverOwnershipApp> HelperService::makeOwnershipApps(
    const std::vector<LeftoverOwner>& owners) {
  return {owners.begin(), owners.end()};
}

DeletionResult HelperService::deleteUninstallPlan(const std::string& appPath,
                                                  const std::vector<std::string>& leftoverPaths,
                                                  const std::vector<std::string>& temporaryPaths, bool moveToTrash,
                                                  const std::optional<std::string>& bundleId, bool removeApp) {
  platform::processLog("deleteUninstallPlan app=" + appPath + " leftovers=" + std::to_string(leftoverPaths.size()) +
                       " moveToTrash=" + (moveToTrash ? "yes" : "no"));
  const std::string home = realHomeDirectory(*environment_.homes);

  // The application path is judged before anything is read or touched.
  if (const auto verdict = DeletionSafety::appBundleVerdict(appPath, home);
      verdict != DeletionSafety::Verdict::allowed) {
    platform::processLog("deleteUninstallPlan refused app path " + appPath);
    return {false, {}, {appPath + ": " + DeletionSafety::makeError(verdict).description}, 0};
  }

  auto& running = *environment_.runningApplications;
  InstalledApplications installed(DeletionSafety::applicationRoots(home));
  PlanSubject subject =
      identifyPlan(appPath, leftoverPaths, temporaryPaths, bundleId, removeApp, home, installed, running);

  // An application that stays must be exactly the one the caller names.
  if (!removeApp && !(subject.plistIdentifier && bundleId &&
                      platform::canonicallyEquivalent(*subject.plistIdentifier, *bundleId))) {
    DeletionResult refused{false, {}, {}, 0};
    for (const auto& path : leftoverPaths) refused.errors.push_back(guardRefusalText(path));
    for (const auto& path : temporaryPaths) refused.errors.push_back(guardRefusalText(path));
    return refused;
  }
  auto& signing = environment_.codeSigning ? *environment_.codeSigning : platform::systemCodeSigning();
  readSignature(subject, appPath, !temporaryPaths.empty(), installed, signing);

  // The application first; its leftovers only once it is gone.
  const DeletionResult app = removeApplication(*this, appPath, moveToTrash, removeApp);
  std::vector<std::string> leftovers;
  for (const auto& path : leftoverPaths)
    if (!pathsAreEquivalent(path, appPath)) leftovers.push_back(path);
  if (auto early = earlyAnswer(appPath, app, leftovers, temporaryPaths, subject.identifier, removeApp)) return *early;

  const UninstallPathGuard::App guardApp{appPath, subject.identifier,
                                         withoutExtension(platform::lastPathComponent(appPath)),
                                         subject.sameIdentifierElsewhere ? std::nullopt : subject.signingIdentity};
  std::optional<LeftoverOwner> appOwner;
  if (!removeApp) appOwner = leftoverOwner(appPath, signing);
  OtherApplications others = otherApplications(appPath, subject, removeApp, installed, running, signing);
  const bool ownerSharesIdentifier =
      std::any_of(others.owners.begin(), others.owners.end(),
                  [&](const LeftoverOwner& owner) { return owner.bundleIdentifier == subject.identifier; });
  const auto& strings =
      environment_.configurationStrings ? *environment_.configurationStrings : platform::systemConfigurationStrings();
  const LeftoverJudges judges(home, guardApp, darwinUserCacheDirectory(strings), removeApp, std::move(appOwner),
                              makeOwnershipApps(others.owners), std::move(others.identifiers));

  // Each leftover; the first refusal decides.
  std::vector<std::string> refusals;
  std::vector<std::string> approved;
  for (const auto& leftover : leftovers) {
    if (auto refused = judges.asReceived(leftover)) {
      refusals.push_back(leftover + ": " + *refused);
      continue;
    }
    approved.push_back(leftover);
  }
  std::vector<std::string> alreadyGone;
  const DeletionResult removedLeftovers =
      removeApprovedLeftovers(*this, approved, moveToTrash, removeApp, subject.identifier, judges.held(), alreadyGone);
  const TemporaryOutcome temporary =
      removeTemporaryFiles(*this, temporaryPaths, home, subject, !removeApp && ownerSharesIdentifier);
  append(refusals, temporary.refusals);

  // The summary line: temporary files are not counted in it.
  const auto deletedCount = app.deletedPaths.size() + removedLeftovers.deletedPaths.size() + alreadyGone.size();
  platform::processLog("deleteUninstallPlan done: deleted=" + std::to_string(deletedCount) + " (already gone " +
                       std::to_string(alreadyGone.size()) + ") errors=" +
                       std::to_string(refusals.size() + removedLeftovers.errors.size()) +
                       " freed=" + std::to_string(app.freedSpace + removedLeftovers.freedSpace));

  DeletionResult result;
  result.deletedPaths = app.deletedPaths;
  append(result.deletedPaths, alreadyGone);
  append(result.deletedPaths, removedLeftovers.deletedPaths);
  append(result.deletedPaths, temporary.deleted);
  result.errors = app.errors;
  append(result.errors, refusals);
  append(result.errors, removedLeftovers.errors);
  result.freedSpace = app.freedSpace + removedLeftovers.freedSpace + temporary.bytes;
  result.ok = removeApp || !removedLeftovers.deletedPaths.empty() || !temporary.deleted.empty();
  return result;
}

}  // namespace corvane::service
