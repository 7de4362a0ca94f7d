// Uninstall plans: an application removed first and its leftovers and
// temporary files after it, or the leftovers of an application that stays.
// Nothing in a plan is trusted; every doubt refuses and touches nothing.
#include <algorithm>
#include <cerrno>
#include <set>

#include "platform/Result.h"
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
#include "service/DeletionService.h"
#include "service/LeftoverOwnership.h"
#include "service/PathEquivalence.h"
#include "service/RealHomeDirectory.h"
#include "service/ResultOrderings.h"
#include "service/UninstallLeftoverJudge.h"
#include "service/UninstallPlan.h"

namespace corvane::service {

namespace {

namespace DeletionSafety = safety::DeletionSafety;
namespace TrashSafety = safety::TrashSafety;
namespace UninstallGuard = safety::UninstallGuard;
namespace Rules = safety::UninstallLeftoverRules;
using platform::FileError;

constexpr std::string_view kNotRemovedSuffix = " — not touched: the app was not removed [Corvane.Uninstall:1300]";
constexpr std::string_view kUnknownIdentifierSuffix =
    " — not touched: the app's bundle id is unknown [CorvaneHelper.Delete:1008]";

// Missing in the sense of "already gone": the kernel found nothing. A text
// it cannot be asked about (EINVAL) is not evidence of absence; it is left to
// the deletion, which reports it.
bool isAlreadyGone(const std::string& path) {
  const auto status = platform::statEntry(path, platform::FollowLinks::yes);
  return !status && status.error() != EINVAL;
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


// The application bundles of the application folders, each with its bundle
// identifier: listed on first use and kept for the rest of the plan, so the
// folders are read once whichever steps ask.
class InstalledBundles {
 public:
  struct Bundle {
    std::string path;
    std::optional<std::string> identifier;
  };

  explicit InstalledBundles(std::vector<std::string> roots) : roots_(std::move(roots)) {}

  // In the order of the paths' set.
  const std::vector<Bundle>& all() {
    if (!bundles_) {
      bundles_.emplace();
      for (const auto& path : DeletionSafety::installedAppBundles(roots_))
        bundles_->push_back({path, DeletionSafety::bundleIdentifier(path)});
    }
    return *bundles_;
  }

  std::set<std::string> identifiers() {
    std::set<std::string> identifiers;
    for (const auto& bundle : all())
      if (bundle.identifier) identifiers.insert(*bundle.identifier);
    return identifiers;
  }

 private:
  std::vector<std::string> roots_;
  std::optional<std::vector<Bundle>> bundles_;
};

struct PlanRequest {
  const std::string& appPath;
  const std::vector<std::string>& leftoverPaths;
  const std::vector<std::string>& temporaryPaths;
  bool moveToTrash;
  const std::optional<std::string>& bundleId;
  bool removeApp;
};

// Whose plan it is, read before anything is touched.
struct PlanIdentity {
  std::optional<std::string> plistIdentifier;
  std::string effectiveIdentifier;  // the plist's, else the caller's
  bool editorRoot = false;          // a leftover is the editor's data root
  std::vector<std::string> installedCopies;
  bool otherCopy = false;  // another installed copy, outside any Trash
  std::optional<safety::UninstallSigningIdentity> signingIdentity;
  bool sameIdentifierElsewhere = false;
};

struct ApprovedLeftover {
  std::string path;
  // The entry a link-free walk held for it, which its removal goes through.
  std::optional<platform::HeldEntryResult> chain;
};

// One run of a plan: the steps in the order they happen, each a function.
class UninstallPlanRun {
 public:
  UninstallPlanRun(DeletionService& deletion, const UninstallService::Environment& environment,
                   const PlanRequest& request)
      : deletion_(deletion),
        environment_(environment),
        request_(request),
        homes_(*environment.homes),
        establishedHome_(homes_.userDatabaseHome()),
        home_(establishedHome_.value_or(std::string())),
        installed_(DeletionSafety::applicationRoots(home_)) {}

  DeletionResult run() {
    if (auto refused = refuseWithoutHome()) return *refused;
    if (auto refused = refuseApplicationPath()) return *refused;
    PlanIdentity identity = identifyApplication();
    if (auto refused = refuseCleanupOfAnotherApplication(identity)) return *refused;
    readSigningIdentity(identity);

    const DeletionResult app = removeApplication();
    const auto leftovers = leftoversOtherThanTheApplication();
    if (auto early = answerEarly(app, leftovers, identity)) return *early;

    const detail::LeftoverClaims claims = leftoverClaims(identity);
    const detail::UninstallLeftoverJudge judge(claims, home_, request_.appPath, !request_.removeApp);
    std::vector<std::string> refusals;
    auto approved = judgeLeftovers(leftovers, judge, refusals);
    std::vector<std::string> alreadyGone;
    const DeletionResult removedLeftovers = removeLeftovers(approved, judge, identity, alreadyGone);
    const DeletionResult temporary = deleteTemporaryFiles(identity, claims, refusals);
    return answer(app, alreadyGone, removedLeftovers, refusals, temporary);
  }

 private:
  // Without the user's home folder no rule can judge a path: the request is
  // logged, and every path it names is refused as a permission failure
  // before anything is read, asked to quit or touched.
  std::optional<DeletionResult> refuseWithoutHome() const {
    if (establishedHome_) return std::nullopt;
    logRequest();
    platform::ignoreResult(establishedHome(homes_), "known to be missing: the call logs why");
    DeletionResult refused{false, {}, {}, 0};
    const auto refuse = [&](const std::string& path) {
      refused.errors.push_back(path + ": " + platform::repairUtf8(homeUnknownError(path).taggedDescription()));
    };
    if (request_.removeApp) refuse(request_.appPath);
    for (const auto& path : request_.leftoverPaths) refuse(path);
    for (const auto& path : request_.temporaryPaths)
      refused.errors.push_back(temporaryFileErrorText(path, homeUnknownError(path)));
    return refused;
  }

  void logRequest() const {
    platform::processLog("deleteUninstallPlan app=" + request_.appPath + " leftovers=" +
                         std::to_string(request_.leftoverPaths.size()) +
                         " moveToTrash=" + (request_.moveToTrash ? "yes" : "no"));
  }

  // The request is logged, then the application path is judged before
  // anything is read or touched.
  std::optional<DeletionResult> refuseApplicationPath() const {
    logRequest();
    const auto verdict = DeletionSafety::appBundleVerdict(request_.appPath, home_);
    if (verdict == DeletionSafety::Verdict::allowed) return std::nullopt;
    platform::processLog("deleteUninstallPlan refused app path " + request_.appPath);
    return DeletionResult{false, {}, {request_.appPath + ": " + DeletionSafety::makeError(verdict).description}, 0};
  }

  PlanIdentity identifyApplication() {
    PlanIdentity identity;
    identity.plistIdentifier = DeletionSafety::bundleIdentifier(request_.appPath);
    identity.effectiveIdentifier =
        identity.plistIdentifier ? *identity.plistIdentifier : request_.bundleId.value_or("");
    identity.editorRoot = std::any_of(request_.leftoverPaths.begin(), request_.leftoverPaths.end(),
                                      [&](const std::string& path) { return Rules::isVSCodeDataRoot(path, home_); });
    if (identity.editorRoot || !request_.removeApp || !request_.temporaryPaths.empty())
      identity.installedCopies = installedApplicationCopies(identity.effectiveIdentifier);
    identity.otherCopy =
        std::any_of(identity.installedCopies.begin(), identity.installedCopies.end(), [&](const std::string& copy) {
          return !pathsAreEquivalent(copy, request_.appPath, homes_) && !hasTrashComponent(copy) && platform::itemExists(copy, platform::FollowLinks::yes);
        });
    return identity;
  }

  // Linux keeps no register of applications by bundle identifier: the
  // bundles in the application folders and those of running applications
  // stand for it.
  std::vector<std::string> installedApplicationCopies(const std::string& bundleIdentifier) {
    std::vector<std::string> copies;
    if (bundleIdentifier.empty()) return copies;
    for (const auto& bundle : installed_.all())
      if (bundle.identifier == bundleIdentifier) copies.push_back(bundle.path);
    for (const auto& app : environment_.runningApplications->withBundleIdentifier(bundleIdentifier))
      if (app.bundlePath && std::find(copies.begin(), copies.end(), *app.bundlePath) == copies.end())
        copies.push_back(*app.bundlePath);
    return copies;
  }

  // An application that stays must be exactly the one the caller names.
  std::optional<DeletionResult> refuseCleanupOfAnotherApplication(const PlanIdentity& identity) const {
    if (request_.removeApp) return std::nullopt;
    const auto& plist = identity.plistIdentifier;
    if (plist && request_.bundleId && platform::canonicallyEquivalent(*plist, *request_.bundleId))
      return std::nullopt;
    DeletionResult refused{false, {}, {}, 0};
    for (const auto& path : request_.leftoverPaths) refused.errors.push_back(guardRefusalText(path));
    for (const auto& path : request_.temporaryPaths) refused.errors.push_back(guardRefusalText(path));
    return refused;
  }

  // The signature speaks for this copy only when no other copy exists.
  void readSigningIdentity(PlanIdentity& identity) {
    if ((identity.editorRoot || !request_.temporaryPaths.empty()) && !identity.otherCopy)
      identity.signingIdentity = safety::UninstallSigningIdentity::read(
          request_.appPath, identity.effectiveIdentifier, *environment_.codeSigning);
    if (!identity.editorRoot) return;
    for (const auto& bundle : installed_.all()) {
      if (pathsAreEquivalent(bundle.path, request_.appPath, homes_)) continue;
      if (bundle.identifier == identity.effectiveIdentifier) {
        identity.sameIdentifierElsewhere = true;
        return;
      }
    }
  }

  // The application first; one already gone counts as removed. An
  // application that stays has no outcome of its own.
  DeletionResult removeApplication() {
    if (!request_.removeApp) return {false, {}, {}, 0};
    if (isAlreadyGone(request_.appPath)) return {true, {request_.appPath}, {}, 0};
    return deletion_.deletePaths({request_.appPath}, request_.moveToTrash, false, {}, homes_);
  }

  std::vector<std::string> leftoversOtherThanTheApplication() const {
    std::vector<std::string> leftovers;
    for (const auto& path : request_.leftoverPaths)
      if (!pathsAreEquivalent(path, request_.appPath, homes_)) leftovers.push_back(path);
    return leftovers;
  }

  // The answer when the application was not removed, when nothing but the
  // application was asked for, or when no identifier can prove a leftover.
  std::optional<DeletionResult> answerEarly(const DeletionResult& app, const std::vector<std::string>& leftovers,
                                            const PlanIdentity& identity) const {
    const auto& appPath = request_.appPath;
    const bool appRemoved = !request_.removeApp || pathListContainsEquivalent(app.deletedPaths, appPath, homes_);
    if (!appRemoved) {
      DeletionResult result{false, {}, app.errors, 0};
      if (result.errors.empty())
        result.errors.push_back(appPath + ": app was not removed [CorvaneHelper.Delete:1004]");
      platform::processLog("deleteUninstallPlan app failed — leftovers untouched (" +
                           std::to_string(leftovers.size()) + ")");
      appendUntouched(result.errors, leftovers, kNotRemovedSuffix);
      return result;
    }
    if (leftovers.empty() && request_.temporaryPaths.empty()) {
      platform::processLog("deleteUninstallPlan done: app-only freed=" + std::to_string(app.freedSpace));
      return app;
    }
    if (identity.effectiveIdentifier.empty()) {
      platform::processLog("deleteUninstallPlan: bundle id unknown — leftovers untouched (" +
                           std::to_string(leftovers.size()) + ")");
      DeletionResult result{true, app.deletedPaths, app.errors, app.freedSpace};
      appendUntouched(result.errors, leftovers, kUnknownIdentifierSuffix);
      return result;
    }
    return std::nullopt;
  }

  // Every leftover, then every temporary path as received, with the suffix.
  void appendUntouched(std::vector<std::string>& errors, const std::vector<std::string>& leftovers,
                       std::string_view suffix) const {
    for (const auto& path : leftovers) errors.push_back(path + std::string(suffix));
    for (const auto& path : request_.temporaryPaths) errors.push_back(path + std::string(suffix));
  }

  detail::LeftoverClaims leftoverClaims(const PlanIdentity& identity) {
    detail::LeftoverClaims claims{
        {request_.appPath, identity.effectiveIdentifier,
         withoutExtension(platform::lastPathComponent(request_.appPath)),
         identity.sameIdentifierElsewhere ? std::nullopt : identity.signingIdentity},
        {},
        std::nullopt,
        {},
        {},
        std::nullopt};
    if (request_.removeApp) {
      claims.otherIdentifiers = installed_.identifiers();
    } else {
      claims.appOwner = leftoverOwner(request_.appPath, *environment_.codeSigning);
      for (auto& owner : otherOwners(identity)) {
        claims.otherIdentifiers.insert(owner.bundleIdentifier);
        claims.owners.push_back(std::move(owner));
      }
    }
    claims.otherIdentifiers.erase(identity.effectiveIdentifier);
    claims.ownershipApps = makeOwnershipApps(claims.owners);
    claims.extraRoot = darwinUserCacheDirectory(*environment_.configurationStrings);
    return claims;
  }

  // The owners of the other applications an application that stays shares
  // the system with: installed, copies of it, and running, in text order.
  std::vector<LeftoverOwner> otherOwners(const PlanIdentity& identity) {
    std::set<std::string> unique;
    for (const auto& bundle : installed_.all()) unique.insert(bundle.path);
    unique.insert(identity.installedCopies.begin(), identity.installedCopies.end());
    for (const auto& running : environment_.runningApplications->all())
      if (running.bundlePath) unique.insert(*running.bundlePath);
    std::vector<std::string> candidates(unique.begin(), unique.end());
    sortInTextOrder(candidates);
    std::vector<LeftoverOwner> owners;
    for (const auto& candidate : candidates) {
      if (hasTrashComponent(candidate) || pathsAreEquivalent(candidate, request_.appPath, homes_)) continue;
      if (auto owner = leftoverOwner(candidate, *environment_.codeSigning)) owners.push_back(std::move(*owner));
    }
    return owners;
  }

  // Each leftover as received; the first refusal decides. The same judges
  // run again, on where each held leftover really is, when it is removed.
  std::vector<ApprovedLeftover> judgeLeftovers(const std::vector<std::string>& leftovers,
                                               const detail::UninstallLeftoverJudge& judge,
                                               std::vector<std::string>& refusals) const {
    std::vector<ApprovedLeftover> approved;
    for (const auto& leftover : leftovers) {
      std::optional<platform::HeldEntryResult> chain;
      if (auto refused = judge.refusal(leftover, chain)) {
        refusals.push_back(leftover + ": " + *refused);
        continue;
      }
      approved.push_back({leftover, std::move(chain)});
    }
    return approved;
  }

  // The approved leftovers. One held without links is removed through that
  // chain; any other is held afresh by the deletion. Either is judged again
  // on where it really is.
  DeletionResult removeLeftovers(std::vector<ApprovedLeftover>& approved, const detail::UninstallLeftoverJudge& judge,
                                 const PlanIdentity& identity, std::vector<std::string>& alreadyGone) {
    const DeletionService::LocationJudge judgeHeld = [&](const std::string& leftover, const std::string& location) {
      return judge.refusalOfRealPlace(leftover, location);
    };
    DeletionResult removed{true, {}, {}, 0};
    const auto remove = [&](ApprovedLeftover& leftover, bool toTrash) {
      DeletionResult outcome;
      if (leftover.chain) {
        std::vector<platform::HeldEntryResult> held;
        held.push_back(std::move(*leftover.chain));
        outcome = deletion_.deleteHeldPaths({leftover.path}, std::move(held), toTrash, false, judgeHeld, homes_);
      } else {
        outcome = deletion_.deletePaths({leftover.path}, toTrash, false, judgeHeld, homes_);
      }
      append(removed.deletedPaths, outcome.deletedPaths);
      append(removed.errors, outcome.errors);
      removed.freedSpace += outcome.freedSpace;
    };
    if (request_.removeApp) {
      for (auto& leftover : approved) {
        if (isAlreadyGone(leftover.path)) {
          alreadyGone.push_back(leftover.path);
          continue;
        }
        remove(leftover, request_.moveToTrash);
      }
      return removed;
    }
    const auto trashEnvironment = requestTrashEnvironment();
    for (auto& leftover : approved) {
      if (auto blocking = TrashSafety::blockingItem(leftover.path, trashEnvironment)) {
        removed.errors.push_back(leftover.path + ": " + TrashSafety::makeError(*blocking).description);
        continue;
      }
      if (!applicationEnded(identity)) {
        removed.errors.push_back(leftover.path + ": app still running [CorvaneHelper.Delete:1001]");
        continue;
      }
      // Always through the Trash: what stays installed may want it back.
      remove(leftover, true);
    }
    return removed;
  }

  // The Trash rules' environment, read from the request's home folders.
  TrashSafety::Environment requestTrashEnvironment() const {
    const auto& deletion = deletion_.environment();
    return TrashSafety::environmentFrom(homes_, *deletion.trashLocations, *deletion.fileFlags);
  }

  bool applicationEnded(const PlanIdentity& identity) const {
    return allInstancesTerminated(environment_.runningApplications->withBundleIdentifier(identity.effectiveIdentifier));
  }

  // Temporary files, each once, in text order; a failure joins the refusals.
  DeletionResult deleteTemporaryFiles(const PlanIdentity& identity, const detail::LeftoverClaims& claims,
                                      std::vector<std::string>& refusals) {
    std::vector<std::string> temporary;
    for (const auto& path : request_.temporaryPaths)
      if (std::none_of(temporary.begin(), temporary.end(),
                       [&](const std::string& seen) { return platform::canonicallyEquivalent(seen, path); }))
        temporary.push_back(path);
    sortInTextOrder(temporary);
    const bool ownerSharesIdentifier =
        std::any_of(claims.owners.begin(), claims.owners.end(),
                    [&](const LeftoverOwner& owner) { return owner.bundleIdentifier == identity.effectiveIdentifier; });
    const auto temporaryFolder = Rules::temporaryDirectory(std::nullopt, *environment_.configurationStrings);
    const auto trashEnvironment = requestTrashEnvironment();
    DeletionResult deleted{true, {}, {}, 0};
    for (const auto& path : temporary) {
      std::optional<FileError> failure;
      if (const auto verdict = DeletionSafety::verdict(path, home_); verdict != DeletionSafety::Verdict::allowed) {
        failure = DeletionSafety::makeError(verdict);
      } else if (!request_.removeApp && ownerSharesIdentifier) {
        failure = UninstallGuard::makeError(UninstallGuard::Reason::outsideAppDataLocations(), path);
      } else if (!applicationEnded(identity)) {
        failure = stillRunningError();
      } else if (!temporaryFolder) {
        // No per-user temporary folder: nothing can be proved.
        failure = UninstallGuard::makeError(UninstallGuard::Reason::outsideAppDataLocations(), path);
      } else {
        auto freed =
            Rules::deleteTemporaryFile(path, identity.effectiveIdentifier, identity.signingIdentity, temporaryFolder,
                                   trashEnvironment);
        if (freed) {
          deleted.deletedPaths.push_back(path);
          deleted.freedSpace += *freed;
          continue;
        }
        failure = std::move(freed).error();
      }
      refusals.push_back(temporaryFileErrorText(path, *failure));
    }
    return deleted;
  }

  // The summary line (temporary files are not counted in it), then the
  // answer.
  DeletionResult answer(const DeletionResult& app, const std::vector<std::string>& alreadyGone,
                        const DeletionResult& removedLeftovers, const std::vector<std::string>& refusals,
                        const DeletionResult& temporary) const {
    const auto deletedCount = app.deletedPaths.size() + removedLeftovers.deletedPaths.size() + alreadyGone.size();
    platform::processLog("deleteUninstallPlan done: deleted=" + std::to_string(deletedCount) + " (already gone " +
                         std::to_string(alreadyGone.size()) + ") errors=" +
                         std::to_string(refusals.size() + removedLeftovers.errors.size()) +
                         " freed=" + std::to_string(app.freedSpace + removedLeftovers.freedSpace));
    DeletionResult result;
    result.deletedPaths = app.deletedPaths;
    append(result.deletedPaths, alreadyGone);
    append(result.deletedPaths, removedLeftovers.deletedPaths);
    append(result.deletedPaths, temporary.deletedPaths);
    result.errors = app.errors;
    append(result.errors, refusals);
    append(result.errors, removedLeftovers.errors);
    result.freedSpace = app.freedSpace + removedLeftovers.freedSpace + temporary.freedSpace;
    result.ok = request_.removeApp || !removedLeftovers.deletedPaths.empty() || !temporary.deletedPaths.empty();
    return result;
  }

  DeletionService& deletion_;
  const UninstallService::Environment& environment_;
  const PlanRequest& request_;
  // The request's one answer of the user database: every rule of the plan,
  // and the deletions it asks for, judge against it.
  const platform::HomeFoldersSnapshot homes_;
  const std::optional<std::string> establishedHome_;
  const std::string home_;
  InstalledBundles installed_;
};

}  // namespace

UninstallService::Environment UninstallService::Environment::system() {
  return {&platform::systemHomeFolders(), &platform::systemRunningApplications(), &platform::systemCodeSigning(),
          &platform::systemConfigurationStrings()};
}

bool allInstancesTerminated(const std::vector<platform::RunningApplication>& instances) {
  return std::all_of(instances.begin(), instances.end(),
                     [](const platform::RunningApplication& app) { return platform::hasTerminated(app); });
}

DeletionResult UninstallService::deleteUninstallPlan(const std::string& appPath,
                                                     const std::vector<std::string>& leftoverPaths,
                                                     const std::vector<std::string>& temporaryPaths, bool moveToTrash,
                                                     const std::optional<std::string>& bundleId, bool removeApp) {
  const PlanRequest request{appPath, leftoverPaths, temporaryPaths, moveToTrash, bundleId, removeApp};
  return UninstallPlanRun(deletion_, environment_, request).run();
}

}  // namespace corvane::service
