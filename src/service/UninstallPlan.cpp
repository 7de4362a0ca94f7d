// Uninstall plans: an application removed first and its leftovers and
// temporary files after it, or the leftovers of an application that stays.
// Nothing in a plan is trusted; every doubt refuses and touches nothing.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "platform/user/ConfigurationStrings.h"
#include "platform/fs/HeldEntry.h"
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
#include "service/DeletionService.h"
#include "service/LeftoverOwnership.h"
#include "service/PathEquivalence.h"
#include "service/RealHomeDirectory.h"
#include "service/ResultOrderings.h"
#include "service/UninstallPlan.h"

namespace corvane::service {

namespace {

namespace DeletionSafety = safety::DeletionSafety;
namespace TrashSafety = safety::TrashSafety;
namespace UninstallGuard = safety::UninstallGuard;
namespace UninstallPathGuard = safety::UninstallPathGuard;
namespace Rules = safety::UninstallLeftoverRules;
using platform::FileError;

constexpr std::string_view kNotRemovedSuffix = " — not touched: the app was not removed [Corvane.Uninstall:1300]";
constexpr std::string_view kUnknownIdentifierSuffix =
    " — not touched: the app's bundle id is unknown [CorvaneHelper.Delete:1008]";

// The file manager's existence test: a final symbolic link is followed.
bool itemExists(const std::string& path) {
  struct stat status {};
  return platform::statPath(path, status, platform::FollowLinks::yes) == 0;
}

// Missing in the sense of "already gone": the kernel found nothing. A text
// it cannot be asked about (EINVAL) is not evidence of absence; it is left to
// the deletion, which reports it.
bool isAlreadyGone(const std::string& path) {
  struct stat status {};
  const int error = platform::statPath(path, status, platform::FollowLinks::yes);
  return error != 0 && error != EINVAL;
}

bool hasTrashComponent(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const auto component = path.substr(start, slash - start);
    if (component == ".Trash" || component == ".Trashes") return true;
    start = slash + 1;
  }
  return false;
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

}  // namespace

UninstallService::Environment UninstallService::Environment::system() {
  return {&platform::systemHomeFolders(), &platform::systemRunningApplications(), &platform::systemCodeSigning(),
          &platform::systemConfigurationStrings()};
}

bool allInstancesTerminated(const std::vector<platform::RunningApplication>& instances) {
  return std::all_of(instances.begin(), instances.end(),
                     [](const platform::RunningApplication& app) { return platform::hasTerminated(app); });
}

// Linux keeps no register of applications by bundle identifier: the bundles
// in the application folders and those of running applications stand for it.
std::vector<std::string> UninstallService::installedApplicationCopies(const std::string& bundleIdentifier,
                                                                   const std::string& home) const {
  std::vector<std::string> copies;
  if (bundleIdentifier.empty()) return copies;
  for (const auto& bundle : DeletionSafety::installedAppBundles(DeletionSafety::applicationRoots(home)))
    if (DeletionSafety::bundleIdentifier(bundle) == bundleIdentifier) copies.push_back(bundle);
  for (const auto& app : environment_.runningApplications->withBundleIdentifier(bundleIdentifier))
    if (app.bundlePath && std::find(copies.begin(), copies.end(), *app.bundlePath) == copies.end())
      copies.push_back(*app.bundlePath);
  return copies;
}

DeletionResult UninstallService::deleteUninstallPlan(const std::string& appPath,
                                                  const std::vector<std::string>& leftoverPaths,
                                                  const std::vector<std::string>& temporaryPaths, bool moveToTrash,
                                                  const std::optional<std::string>& bundleId, bool removeApp) {
  // 1. The request and the home folder.
  platform::processLog("deleteUninstallPlan app=" + appPath + " leftovers=" + std::to_string(leftoverPaths.size()) +
                       " moveToTrash=" + (moveToTrash ? "yes" : "no"));
  const std::string home = realHomeDirectory(*environment_.homes);

  // 2. The application path, before anything is read or touched.
  if (const auto verdict = DeletionSafety::appBundleVerdict(appPath, home);
      verdict != DeletionSafety::Verdict::allowed) {
    platform::processLog("deleteUninstallPlan refused app path " + appPath);
    return {false, {}, {appPath + ": " + DeletionSafety::makeError(verdict).description}, 0};
  }

  // 3. Whose plan this is.
  const auto plistIdentifier = DeletionSafety::bundleIdentifier(appPath);
  const std::string effectiveIdentifier = plistIdentifier ? *plistIdentifier : bundleId.value_or("");
  const bool editorRoot = std::any_of(leftoverPaths.begin(), leftoverPaths.end(), [&](const std::string& path) {
    return Rules::isVSCodeDataRoot(path, home);
  });
  std::vector<std::string> installedCopies;
  if (editorRoot || !removeApp || !temporaryPaths.empty())
    installedCopies = installedApplicationCopies(effectiveIdentifier, home);
  const bool otherCopy = std::any_of(installedCopies.begin(), installedCopies.end(), [&](const std::string& copy) {
    return !pathsAreEquivalent(copy, appPath) && !hasTrashComponent(copy) && itemExists(copy);
  });

  // 4. An application that stays must be exactly the one the caller names.
  if (!removeApp && !(plistIdentifier && bundleId && platform::canonicallyEquivalent(*plistIdentifier, *bundleId))) {
    DeletionResult refused{false, {}, {}, 0};
    for (const auto& path : leftoverPaths) refused.errors.push_back(guardRefusalText(path));
    for (const auto& path : temporaryPaths) refused.errors.push_back(guardRefusalText(path));
    return refused;
  }

  // 5. The signature speaks for this copy only when no other copy exists.
  auto& signing = *environment_.codeSigning;
  std::optional<safety::UninstallSigningIdentity> signingIdentity;
  if ((editorRoot || !temporaryPaths.empty()) && !otherCopy)
    signingIdentity = safety::UninstallSigningIdentity::read(appPath, effectiveIdentifier, signing);
  const auto roots = DeletionSafety::applicationRoots(home);
  bool sameIdentifierElsewhere = false;
  if (editorRoot) {
    for (const auto& bundle : DeletionSafety::installedAppBundles(roots)) {
      if (pathsAreEquivalent(bundle, appPath)) continue;
      if (DeletionSafety::bundleIdentifier(bundle) == effectiveIdentifier) {
        sameIdentifierElsewhere = true;
        break;
      }
    }
  }

  // 6. The application first.
  DeletionResult app{false, {}, {}, 0};
  if (removeApp && !isAlreadyGone(appPath)) {
    app = deletion_.deletePaths({appPath}, moveToTrash, false);
  } else if (removeApp) {
    app = {true, {appPath}, {}, 0};  // already gone counts as removed
  }
  const bool appRemoved = !removeApp || pathListContainsEquivalent(app.deletedPaths, appPath);
  std::vector<std::string> leftovers;
  for (const auto& path : leftoverPaths)
    if (!pathsAreEquivalent(path, appPath)) leftovers.push_back(path);

  // 7. Early answers.
  if (!appRemoved) {
    DeletionResult result{false, {}, app.errors, 0};
    if (result.errors.empty()) result.errors.push_back(appPath + ": app was not removed [CorvaneHelper.Delete:1004]");
    platform::processLog("deleteUninstallPlan app failed — leftovers untouched (" + std::to_string(leftovers.size()) +
                         ")");
    for (const auto& path : leftovers) result.errors.push_back(path + std::string(kNotRemovedSuffix));
    for (const auto& path : temporaryPaths) result.errors.push_back(path + std::string(kNotRemovedSuffix));
    return result;
  }
  if (leftovers.empty() && temporaryPaths.empty()) {
    platform::processLog("deleteUninstallPlan done: app-only freed=" + std::to_string(app.freedSpace));
    return app;
  }
  if (effectiveIdentifier.empty()) {
    platform::processLog("deleteUninstallPlan: bundle id unknown — leftovers untouched (" +
                         std::to_string(leftovers.size()) + ")");
    DeletionResult result{true, app.deletedPaths, app.errors, app.freedSpace};
    for (const auto& path : leftovers) result.errors.push_back(path + std::string(kUnknownIdentifierSuffix));
    for (const auto& path : temporaryPaths) result.errors.push_back(path + std::string(kUnknownIdentifierSuffix));
    return result;
  }

  // 8. The judges of the leftovers.
  UninstallPathGuard::App guardApp{appPath, effectiveIdentifier, withoutExtension(platform::lastPathComponent(appPath)),
                                   sameIdentifierElsewhere ? std::nullopt : signingIdentity};
  std::set<std::string> otherIdentifiers;
  std::optional<LeftoverOwner> appOwner;
  std::vector<LeftoverOwner> owners;
  if (removeApp) {
    otherIdentifiers = DeletionSafety::installedBundleIdentifiers(roots);
  } else {
    appOwner = leftoverOwner(appPath, signing);
    std::set<std::string> unique;
    for (const auto& bundle : DeletionSafety::installedAppBundles(roots)) unique.insert(bundle);
    unique.insert(installedCopies.begin(), installedCopies.end());
    for (const auto& running : environment_.runningApplications->all())
      if (running.bundlePath) unique.insert(*running.bundlePath);
    std::vector<std::string> candidates(unique.begin(), unique.end());
    sortInTextOrder(candidates);
    for (const auto& candidate : candidates) {
      if (hasTrashComponent(candidate) || pathsAreEquivalent(candidate, appPath)) continue;
      if (auto owner = leftoverOwner(candidate, signing)) {
        otherIdentifiers.insert(owner->bundleIdentifier);
        owners.push_back(std::move(*owner));
      }
    }
  }
  otherIdentifiers.erase(effectiveIdentifier);
  const auto& strings = *environment_.configurationStrings;
  const auto extraRoot = darwinUserCacheDirectory(strings);

  // 9. Each leftover; the first refusal decides. The same judges run again
  // in step 10 on where each held leftover really is, against the home
  // folder and roots in their resolved forms, which that place is named by.
  const auto ownershipApps = makeOwnershipApps(owners);
  struct Judges {
    std::string home;
    UninstallPathGuard::App app;
    std::optional<std::string> extraRoot;
  };
  const Judges asReceived{home, guardApp, extraRoot};
  Judges resolved{platform::resolveSymlinksInPath(platform::standardizePath(home)), guardApp, std::nullopt};
  resolved.app.path = platform::resolveSymlinksInPath(appPath);
  if (extraRoot) resolved.extraRoot = platform::resolveSymlinksInPath(*extraRoot);
  // The refusal text that follows "<leftover>: ", or none. A rule that asks
  // for no link on the way holds the path one folder at a time from the root
  // without following a link; `chain`, when given, receives that entry, and
  // the removal goes through it.
  const auto judge = [&](const std::string& leftover, const std::string& judged, const Judges& judges,
                         std::optional<platform::HeldEntryResult>* chain) -> std::optional<std::string> {
    std::optional<platform::HeldEntryResult> held;
    if (!removeApp) {
      const std::string standardized = platform::standardizePath(judged);
      if (appOwner && judged.starts_with('/')) held = platform::holdEntryWithoutLinks(judged);
      // A link on the way, or a folder swapped while it was walked.
      const bool owned = held && held->error != ELOOP && held->error != ESTALE &&
                         leftoverOwnershipVerdict(standardized, *appOwner, ownershipApps, judges.home).kind ==
                             LeftoverOwnershipVerdict::Kind::allowed;
      if (!owned)
        return UninstallGuard::makeError(UninstallGuard::Reason::outsideAppDataLocations(), leftover).description;
    }
    auto verdict = UninstallPathGuard::judge(judged, judges.app, judges.home, otherIdentifiers, judges.extraRoot);
    if (verdict.refusal) {
      platform::processLog("deleteUninstallPlan guard refused " + leftover);
      return UninstallGuard::makeError(*verdict.refusal, leftover).description;
    }
    if (chain) *chain = held ? std::move(held) : std::move(verdict.held);
    return std::nullopt;
  };
  const DeletionService::LocationJudge judgeHeld = [&](const std::string& leftover, const std::string& location) {
    return judge(leftover, location, resolved, nullptr);
  };

  struct Approved {
    std::string path;
    std::optional<platform::HeldEntryResult> chain;
  };
  std::vector<std::string> refusals;
  std::vector<Approved> approved;
  for (const auto& leftover : leftovers) {
    std::optional<platform::HeldEntryResult> chain;
    if (auto refused = judge(leftover, leftover, asReceived, &chain)) {
      refusals.push_back(leftover + ": " + *refused);
      continue;
    }
    approved.push_back({leftover, std::move(chain)});
  }

  // 10. The approved leftovers. One held without links is removed through
  // that chain; any other is held afresh by the deletion. Either is judged
  // again on where it really is.
  DeletionResult removedLeftovers{true, {}, {}, 0};
  const auto removeLeftover = [&](Approved& leftover, bool toTrash) {
    DeletionResult outcome;
    if (leftover.chain) {
      std::vector<platform::HeldEntryResult> held;
      held.push_back(std::move(*leftover.chain));
      outcome = deletion_.deleteHeldPaths({leftover.path}, std::move(held), toTrash, false, judgeHeld);
    } else {
      outcome = deletion_.deletePaths({leftover.path}, toTrash, false, judgeHeld);
    }
    append(removedLeftovers.deletedPaths, outcome.deletedPaths);
    append(removedLeftovers.errors, outcome.errors);
    removedLeftovers.freedSpace += outcome.freedSpace;
  };
  std::vector<std::string> alreadyGone;
  if (removeApp) {
    for (auto& leftover : approved) {
      if (isAlreadyGone(leftover.path)) {
        alreadyGone.push_back(leftover.path);
        continue;
      }
      removeLeftover(leftover, moveToTrash);
    }
  } else {
    const detail::DeletionWork work(deletion_);
    for (auto& leftover : approved) {
      if (auto blocking = TrashSafety::blockingItem(leftover.path, work.trashEnvironment())) {
        removedLeftovers.errors.push_back(leftover.path + ": " + TrashSafety::makeError(*blocking).description);
        continue;
      }
      if (!allInstancesTerminated(environment_.runningApplications->withBundleIdentifier(effectiveIdentifier))) {
        removedLeftovers.errors.push_back(leftover.path + ": app still running [CorvaneHelper.Delete:1001]");
        continue;
      }
      // Always through the Trash: what stays installed may want it back.
      removeLeftover(leftover, true);
    }
  }

  // 11. Temporary files, each once, in text order.
  std::vector<std::string> temporary;
  for (const auto& path : temporaryPaths)
    if (std::none_of(temporary.begin(), temporary.end(),
                     [&](const std::string& seen) { return platform::canonicallyEquivalent(seen, path); }))
      temporary.push_back(path);
  sortInTextOrder(temporary);
  const bool ownerSharesIdentifier = std::any_of(owners.begin(), owners.end(), [&](const LeftoverOwner& owner) {
    return owner.bundleIdentifier == effectiveIdentifier;
  });
  const auto temporaryFolder = Rules::temporaryDirectory(std::nullopt, strings);
  std::vector<std::string> deletedTemporary;
  std::int64_t temporaryBytes = 0;
  for (const auto& path : temporary) {
    std::optional<FileError> failure;
    if (const auto verdict = DeletionSafety::verdict(path, home); verdict != DeletionSafety::Verdict::allowed) {
      failure = DeletionSafety::makeError(verdict);
    } else if (!removeApp && ownerSharesIdentifier) {
      failure = UninstallGuard::makeError(UninstallGuard::Reason::outsideAppDataLocations(), path);
    } else if (!allInstancesTerminated(environment_.runningApplications->withBundleIdentifier(effectiveIdentifier))) {
      failure = stillRunningError();
    } else if (!temporaryFolder) {
      // No per-user temporary folder: nothing can be proved.
      failure = UninstallGuard::makeError(UninstallGuard::Reason::outsideAppDataLocations(), path);
    } else {
      auto outcome = Rules::deleteTemporaryFile(path, effectiveIdentifier, signingIdentity, temporaryFolder);
      if (auto* bytes = std::get_if<std::int64_t>(&outcome)) {
        deletedTemporary.push_back(path);
        temporaryBytes += *bytes;
        continue;
      }
      failure = std::get<FileError>(std::move(outcome));
    }
    refusals.push_back(temporaryFileErrorText(path, *failure));
  }

  // 12. The summary line: temporary files are not counted in it.
  const auto deletedCount = app.deletedPaths.size() + removedLeftovers.deletedPaths.size() + alreadyGone.size();
  platform::processLog("deleteUninstallPlan done: deleted=" + std::to_string(deletedCount) + " (already gone " +
                       std::to_string(alreadyGone.size()) + ") errors=" +
                       std::to_string(refusals.size() + removedLeftovers.errors.size()) +
                       " freed=" + std::to_string(app.freedSpace + removedLeftovers.freedSpace));

  // 13. The answer.
  DeletionResult result;
  result.deletedPaths = app.deletedPaths;
  append(result.deletedPaths, alreadyGone);
  append(result.deletedPaths, removedLeftovers.deletedPaths);
  append(result.deletedPaths, deletedTemporary);
  result.errors = app.errors;
  append(result.errors, refusals);
  append(result.errors, removedLeftovers.errors);
  result.freedSpace = app.freedSpace + removedLeftovers.freedSpace + temporaryBytes;
  result.ok = removeApp || !removedLeftovers.deletedPaths.empty() || !deletedTemporary.empty();
  return result;
}

}  // namespace corvane::service
