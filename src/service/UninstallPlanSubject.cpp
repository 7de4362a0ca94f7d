/*
 * Works out whose uninstall a plan is, which other applications may claim its leftovers, and
 * whether each leftover is refused. identifyPlan fills the PlanSubject that readSignature and
 * otherApplications read, so it has to run before both. All three share one InstalledApplications,
 * which keeps the folder listing and the identifiers already read. LeftoverJudges applies the
 * owners and identifiers given to its constructor to one path at a time.
 */
#include "service/UninstallPlanSubject.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/fs/SystemPath.h"
#include "platform/runtime/ProcessLog.h"
#include "platform/data/PathText.h"
#include "platform/data/Unicode.h"
#include "safety/DeletionSafety.h"
#include "safety/UninstallGuard.h"
#include "safety/UninstallLeftoverRules.h"
#include "service/ResultOrderings.h"

namespace corvane::service::detail {

namespace {

namespace DeletionSafety = safety::DeletionSafety;
namespace UninstallGuard = safety::UninstallGuard;
namespace UninstallPathGuard = safety::UninstallPathGuard;
namespace Rules = safety::UninstallLeftoverRules;

// The file manager's existence test: a final symbolic link is followed.
bool itemExists(const std::string& path) {
  struct stat status {};
  return platform::statPath(path, status, platform::FollowLinks::yes) == 0;
}

bool hasTrashComponent(std::string_view path) {
  std::size_t start = 0;
  // The bound is inclusive because start equals the size after a trailing slash, where substr
  // still gives an empty component. For "a/" start goes 0, 2, 3 and the loop ends.
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const auto component = path.substr(start, slash - start);
    if (component == ".Trash" || component == ".Trashes") return true;
    start = slash + 1;
  }
  return false;
}

// Linux keeps no register of applications by bundle identifier: the bundles
// in the application folders and those of running applications stand for it.
std::vector<std::string> installedApplicationCopies(InstalledApplications& installed,
                                                    platform::RunningApplications& running,
                                                    const std::string& bundleIdentifier) {
  std::vector<std::string> copies;
  if (bundleIdentifier.empty()) return copies;
  // A bundle without an identifier holds nullopt, which equals no string.
  for (const auto& bundle : installed.bundles())
    if (installed.identifier(bundle) == bundleIdentifier) copies.push_back(bundle);
  // Running applications add bundles that lie outside the application folders. Repeats are dropped
  // by exact text only, so two spellings of one path can both stay.
  for (const auto& app : running.withBundleIdentifier(bundleIdentifier))
    if (app.bundlePath && std::find(copies.begin(), copies.end(), *app.bundlePath) == copies.end())
      copies.push_back(*app.bundlePath);
  return copies;
}

}  // namespace

const std::set<std::string>& InstalledApplications::bundles() {
  if (!bundles_) bundles_ = DeletionSafety::installedAppBundles(roots_);
  return *bundles_;
}

const std::optional<std::string>& InstalledApplications::identifier(const std::string& bundle) {
  auto known = identifiers_.find(bundle);
  // A missing identifier is stored too, so that bundle is not read again. Map nodes do not move,
  // so references returned earlier stay valid as entries are added.
  if (known == identifiers_.end()) known = identifiers_.emplace(bundle, DeletionSafety::bundleIdentifier(bundle)).first;
  return known->second;
}

std::set<std::string> InstalledApplications::allIdentifiers() {
  std::set<std::string> all;
  for (const auto& bundle : bundles())
    if (const auto& found = identifier(bundle)) all.insert(*found);
  return all;
}

PlanSubject identifyPlan(const std::string& appPath, const std::vector<std::string>& leftoverPaths,
                         const std::vector<std::string>& temporaryPaths, const std::optional<std::string>& bundleId,
                         bool removeApp, const std::string& home, InstalledApplications& installed,
                         platform::RunningApplications& running) {
  PlanSubject subject;
  subject.plistIdentifier = DeletionSafety::bundleIdentifier(appPath);
  // The bundle's own identifier wins over the caller's bundleId, which only fills in when the
  // bundle has none. With neither, the identifier is empty and no copies are looked up.
  subject.identifier = subject.plistIdentifier ? *subject.plistIdentifier : bundleId.value_or("");
  subject.editorRoot = std::any_of(leftoverPaths.begin(), leftoverPaths.end(),
                                   [&](const std::string& path) { return Rules::isVSCodeDataRoot(path, home); });
  // The search may read every bundle's identifier, so a plain removal skips it. An empty
  // installedCopies and a false otherCopy can therefore mean that nobody looked.
  if (subject.editorRoot || !removeApp || !temporaryPaths.empty())
    subject.installedCopies = installedApplicationCopies(installed, running, subject.identifier);
  // A listed copy counts only if it is a different bundle, outside the trash and still on disk.
  subject.otherCopy =
      std::any_of(subject.installedCopies.begin(), subject.installedCopies.end(), [&](const std::string& copy) {
        return !HelperService::pathsAreEquivalent(copy, appPath) && !hasTrashComponent(copy) && itemExists(copy);
      });
  return subject;
}

void readSignature(PlanSubject& subject, const std::string& appPath, bool hasTemporaryFiles,
                   InstalledApplications& installed, platform::CodeSigning& signing) {
  if ((subject.editorRoot || hasTemporaryFiles) && !subject.otherCopy)
    subject.signingIdentity = safety::UninstallSigningIdentity::read(appPath, subject.identifier, signing);
  if (!subject.editorRoot) return;
  // Unlike otherCopy, this takes any other bundle in the folders, without the trash and existence
  // tests, and ignores running applications.
  for (const auto& bundle : installed.bundles()) {
    if (HelperService::pathsAreEquivalent(bundle, appPath)) continue;
    if (installed.identifier(bundle) == subject.identifier) {
      subject.sameIdentifierElsewhere = true;
      return;
    }
  }
}

OtherApplications otherApplications(const std::string& appPath, const PlanSubject& subject, bool removeApp,
                                    InstalledApplications& installed, platform::RunningApplications& running,
                                    platform::CodeSigning& signing) {
  OtherApplications others;
  // For a removal the identifiers are enough, and owners stays empty.
  if (removeApp) {
    others.identifiers = installed.allIdentifiers();
  } else {
    // For an application that stays, candidates come from the folders, the known copies and
    // everything running; the set drops exact repeats.
    std::set<std::string> unique(installed.bundles());
    unique.insert(subject.installedCopies.begin(), subject.installedCopies.end());
    for (const auto& app : running.all())
      if (app.bundlePath) unique.insert(*app.bundlePath);
    std::vector<std::string> candidates(unique.begin(), unique.end());
    sortInTextOrder(candidates);
    for (const auto& candidate : candidates) {
      if (hasTrashComponent(candidate) || HelperService::pathsAreEquivalent(candidate, appPath)) continue;
      // The identifier is copied out before the owner is moved from. A candidate without an owner
      // adds nothing to either list.
      if (auto owner = HelperService::leftoverOwner(candidate, signing)) {
        others.identifiers.insert(owner->bundleIdentifier);
        others.owners.push_back(std::move(*owner));
      }
    }
  }
  // Another copy shares the application's own identifier, and leaving it in would set the
  // application's leftovers against itself. Only identifiers loses it; owners keeps such a copy.
  others.identifiers.erase(subject.identifier);
  return others;
}

// Both frames copy app, because the body still reads app and extraRoot after the initializers. The
// function from held() captures this, so the judges must outlive its use.
LeftoverJudges::LeftoverJudges(const std::string& home, UninstallPathGuard::App app,
                               std::optional<std::string> extraRoot, bool removeApp,
                               std::optional<HelperService::LeftoverOwner> appOwner,
                               std::vector<HelperService::LeftoverOwnershipApp> ownershipApps,
                               std::set<std::string> otherIdentifiers)
    : asReceived_{home, app, extraRoot},
      resolved_{platform::resolveSymlinksInPath(platform::standardizePath(home)), app, std::nullopt},
      removeApp_(removeApp),
      appOwner_(std::move(appOwner)),
      ownershipApps_(std::move(ownershipApps)),
      otherIdentifiers_(std::move(otherIdentifiers)) {
  resolved_.app.path = platform::resolveSymlinksInPath(app.path);
  if (extraRoot) resolved_.extraRoot = platform::resolveSymlinksInPath(*extraRoot);
}

// The path tested is judged, while leftover only names the item in the refusal and the log. No
// value means neither test refused.
std::optional<std::string> LeftoverJudges::judge(const std::string& leftover, const std::string& judged,
                                                  const Frame& frame) const {
  if (!removeApp_) {
    const std::string standardized = platform::standardizePath(judged);
    // Ownership needs a known owner, an absolute path without symbolic links on the way, and an
    // allowed verdict. If /a/link points to /b, then /a/link/x resolves to /b/x, differs from its
    // standardized form and is refused. Without appOwner_ every leftover is refused here.
    const bool owned =
        appOwner_ && judged.starts_with('/') &&
        platform::canonicallyEquivalent(platform::standardizePath(platform::resolveSymlinksInPath(standardized)),
                                        standardized) &&
        HelperService::leftoverOwnershipVerdict(standardized, *appOwner_, ownershipApps_, frame.home).kind ==
            LeftoverOwnershipVerdict::Kind::allowed;
    if (!owned)
      return UninstallGuard::makeError(UninstallGuard::Reason::outsideAppDataLocations(), leftover).description;
  }
  // The path guard runs in both modes, so proven ownership does not bypass it.
  if (auto reason =
          UninstallPathGuard::refusal(judged, frame.app, frame.home, otherIdentifiers_, frame.extraRoot)) {
    platform::processLog("deleteUninstallPlan guard refused " + leftover);
    return UninstallGuard::makeError(*reason, leftover).description;
  }
  return std::nullopt;
}

}  // namespace corvane::service::detail
