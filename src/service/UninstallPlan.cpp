// Uninstall plans: an application removed first and its leftovers and
// temporary files after it, or the leftovers of an application that stays.
// Nothing in a plan is trusted; every doubt refuses and touches nothing.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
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

// The application bundles of the application folders: listed once per plan,
// and each bundle's identifier read once, when first asked for.
class InstalledApplications {
 public:
  explicit InstalledApplications(std::vector<std::string> roots) : roots_(std::move(roots)) {}

  const std::set<std::string>& bundles() {
    if (!bundles_) bundles_ = DeletionSafety::installedAppBundles(roots_);
    return *bundles_;
  }

  const std::optional<std::string>& identifier(const std::string& bundle) {
    auto known = identifiers_.find(bundle);
    if (known == identifiers_.end()) known = identifiers_.emplace(bundle, DeletionSafety::bundleIdentifier(bundle)).first;
    return known->second;
  }

  std::set<std::string> allIdentifiers() {
    std::set<std::string> all;
    for (const auto& bundle : bundles())
      if (const auto& found = identifier(bundle)) all.insert(*found);
    return all;
  }

 private:
  std::vector<std::string> roots_;
  std::optional<std::set<std::string>> bundles_;
  std::map<std::string, std::optional<std::string>> identifiers_;
};

// Linux keeps no register of applications by bundle identifier: the bundles
// in the application folders and those of running applications stand for it.
std::vector<std::string> installedApplicationCopies(InstalledApplications& installed,
                                                    platform::RunningApplications& running,
                                                    const std::string& bundleIdentifier) {
  std::vector<std::string> copies;
  if (bundleIdentifier.empty()) return copies;
  for (const auto& bundle : installed.bundles())
    if (installed.identifier(bundle) == bundleIdentifier) copies.push_back(bundle);
  for (const auto& app : running.withBundleIdentifier(bundleIdentifier))
    if (app.bundlePath && std::find(copies.begin(), copies.end(), *app.bundlePath) == copies.end())
      copies.push_back(*app.bundlePath);
  return copies;
}

// Whose plan this is: the identifier the leftovers are judged by, and what
// is known of the application's other copies.
struct PlanSubject {
  std::optional<std::string> plistIdentifier;
  std::string identifier;
  // A leftover is the editor's own data folder.
  bool editorRoot = false;
  std::vector<std::string> installedCopies;
  // Another copy of the application is installed where it can run.
  bool otherCopy = false;
  // The signature speaks for this copy only when no other copy exists.
  std::optional<safety::UninstallSigningIdentity> signingIdentity;
  // Another bundle in the application folders has the same identifier.
  bool sameIdentifierElsewhere = false;
};

PlanSubject identifyPlan(const std::string& appPath, const std::vector<std::string>& leftoverPaths,
                         const std::vector<std::string>& temporaryPaths, const std::optional<std::string>& bundleId,
                         bool removeApp, const std::string& home, InstalledApplications& installed,
                         platform::RunningApplications& running) {
  PlanSubject subject;
  subject.plistIdentifier = DeletionSafety::bundleIdentifier(appPath);
  subject.identifier = subject.plistIdentifier ? *subject.plistIdentifier : bundleId.value_or("");
  subject.editorRoot = std::any_of(leftoverPaths.begin(), leftoverPaths.end(),
                                   [&](const std::string& path) { return Rules::isVSCodeDataRoot(path, home); });
  if (subject.editorRoot || !removeApp || !temporaryPaths.empty())
    subject.installedCopies = installedApplicationCopies(installed, running, subject.identifier);
  subject.otherCopy =
      std::any_of(subject.installedCopies.begin(), subject.installedCopies.end(), [&](const std::string& copy) {
        return !HelperService::pathsAreEquivalent(copy, appPath) && !hasTrashComponent(copy) && itemExists(copy);
      });
  return subject;
}

// What speaks for this copy's signature, once the plan is known to be the
// caller's.
void readSignature(PlanSubject& subject, const std::string& appPath, bool hasTemporaryFiles,
                   InstalledApplications& installed, platform::CodeSigning& signing) {
  if ((subject.editorRoot || hasTemporaryFiles) && !subject.otherCopy)
    subject.signingIdentity = safety::UninstallSigningIdentity::read(appPath, subject.identifier, signing);
  if (!subject.editorRoot) return;
  for (const auto& bundle : installed.bundles()) {
    if (HelperService::pathsAreEquivalent(bundle, appPath)) continue;
    if (installed.identifier(bundle) == subject.identifier) {
      subject.sameIdentifierElsewhere = true;
      return;
    }
  }
}

// Every leftover and temporary file reported untouched with the same text.
DeletionResult untouched(DeletionResult result, const std::vector<std::string>& leftovers,
                         const std::vector<std::string>& temporaryPaths, std::string_view suffix) {
  for (const auto& path : leftovers) result.errors.push_back(path + std::string(suffix));
  for (const auto& path : temporaryPaths) result.errors.push_back(path + std::string(suffix));
  return result;
}

// The other applications: identifiers the leftovers must not belong to and,
// for an application that stays, the owners the ownership rules weigh.
struct OtherApplications {
  std::set<std::string> identifiers;
  std::vector<HelperService::LeftoverOwner> owners;
};

OtherApplications otherApplications(const std::string& appPath, const PlanSubject& subject, bool removeApp,
                                    InstalledApplications& installed, platform::RunningApplications& running,
                                    platform::CodeSigning& signing) {
  OtherApplications others;
  if (removeApp) {
    others.identifiers = installed.allIdentifiers();
  } else {
    std::set<std::string> unique(installed.bundles());
    unique.insert(subject.installedCopies.begin(), subject.installedCopies.end());
    for (const auto& app : running.all())
      if (app.bundlePath) unique.insert(*app.bundlePath);
    std::vector<std::string> candidates(unique.begin(), unique.end());
    sortInTextOrder(candidates);
    for (const auto& candidate : candidates) {
      if (hasTrashComponent(candidate) || HelperService::pathsAreEquivalent(candidate, appPath)) continue;
      if (auto owner = HelperService::leftoverOwner(candidate, signing)) {
        others.identifiers.insert(owner->bundleIdentifier);
        others.owners.push_back(std::move(*owner));
      }
    }
  }
  others.identifiers.erase(subject.identifier);
  return others;
}

// The judges of the leftovers. Each leftover is judged as received; the same
// judges run again, during the deletion, on where each held leftover really
// is, against the home folder and roots in their resolved forms, which that
// place is named by.
class LeftoverJudges {
 public:
  LeftoverJudges(const std::string& home, UninstallPathGuard::App app, std::optional<std::string> extraRoot,
                 bool removeApp, std::optional<HelperService::LeftoverOwner> appOwner,
                 std::vector<HelperService::LeftoverOwnershipApp> ownershipApps, std::set<std::string> otherIdentifiers)
      : asReceived_{home, app, extraRoot},
        resolved_{platform::resolveSymlinksInPath(platform::standardizePath(home)), app, std::nullopt},
        removeApp_(removeApp),
        appOwner_(std::move(appOwner)),
        ownershipApps_(std::move(ownershipApps)),
        otherIdentifiers_(std::move(otherIdentifiers)) {
    resolved_.app.path = platform::resolveSymlinksInPath(app.path);
    if (extraRoot) resolved_.extraRoot = platform::resolveSymlinksInPath(*extraRoot);
  }

  // The refusal text that follows "<leftover>: ", or none.
  std::optional<std::string> asReceived(const std::string& leftover) const {
    return judge(leftover, leftover, asReceived_);
  }
  HelperService::LocationJudge held() const {
    return [this](const std::string& leftover, const std::string& location) {
      return judge(leftover, location, resolved_);
    };
  }

 private:
  struct Frame {
    std::string home;
    UninstallPathGuard::App app;
    std::optional<std::string> extraRoot;
  };

  std::optional<std::string> judge(const std::string& leftover, const std::string& judged, const Frame& frame) const {
    if (!removeApp_) {
      const std::string standardized = platform::standardizePath(judged);
      const bool owned =
          appOwner_ && judged.starts_with('/') &&
          platform::canonicallyEquivalent(platform::standardizePath(platform::resolveSymlinksInPath(standardized)),
                                          standardized) &&
          HelperService::leftoverOwnershipVerdict(standardized, *appOwner_, ownershipApps_, frame.home).kind ==
              LeftoverOwnershipVerdict::Kind::allowed;
      if (!owned)
        return UninstallGuard::makeError(UninstallGuard::Reason::outsideAppDataLocations(), leftover).description;
    }
    if (auto reason =
            UninstallPathGuard::refusal(judged, frame.app, frame.home, otherIdentifiers_, frame.extraRoot)) {
      platform::processLog("deleteUninstallPlan guard refused " + leftover);
      return UninstallGuard::makeError(*reason, leftover).description;
    }
    return std::nullopt;
  }

  Frame asReceived_;
  Frame resolved_;
  bool removeApp_;
  std::optional<HelperService::LeftoverOwner> appOwner_;
  std::vector<HelperService::LeftoverOwnershipApp> ownershipApps_;
  std::set<std::string> otherIdentifiers_;
};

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
