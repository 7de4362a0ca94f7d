// Internal to uninstall plans: whose plan it is, the other applications
// its leftovers must not belong to, and the judges of those leftovers.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/apps/RunningApplications.h"
#include "platform/codesign/CodeSigning.h"
#include "safety/UninstallPathGuard.h"
#include "safety/UninstallSigningIdentity.h"
#include "service/HelperService.h"
#include "service/LeftoverOwnership.h"

namespace corvane::service::detail {

// The application bundles of the application folders: listed once per plan,
// and each bundle's identifier read once, when first asked for.
class InstalledApplications {
 public:
  explicit InstalledApplications(std::vector<std::string> roots) : roots_(std::move(roots)) {}

  const std::set<std::string>& bundles();
  const std::optional<std::string>& identifier(const std::string& bundle);
  std::set<std::string> allIdentifiers();

 private:
  std::vector<std::string> roots_;
  std::optional<std::set<std::string>> bundles_;
  std::map<std::string, std::optional<std::string>> identifiers_;
};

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
                         platform::RunningApplications& running);

// What speaks for this copy's signature, once the plan is known to be the
// caller's.
void readSignature(PlanSubject& subject, const std::string& appPath, bool hasTemporaryFiles,
                   InstalledApplications& installed, platform::CodeSigning& signing);

// The other applications: identifiers the leftovers must not belong to and,
// for an application that stays, the owners the ownership rules weigh.
struct OtherApplications {
  std::set<std::string> identifiers;
  std::vector<HelperService::LeftoverOwner> owners;
};

OtherApplications otherApplications(const std::string& appPath, const PlanSubject& subject, bool removeApp,
                                    InstalledApplications& installed, platform::RunningApplications& running,
                                    platform::CodeSigning& signing);

// The judges of the leftovers. Each leftover is judged as received; the same
// judges run again, during the deletion, on where each held leftover really
// is, against the home folder and roots in their resolved forms, which that
// place is named by.
class LeftoverJudges {
 public:
  LeftoverJudges(const std::string& home, safety::UninstallPathGuard::App app, std::optional<std::string> extraRoot,
                 bool removeApp, std::optional<HelperService::LeftoverOwner> appOwner,
                 std::vector<HelperService::LeftoverOwnershipApp> ownershipApps,
                 std::set<std::string> otherIdentifiers);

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
    safety::UninstallPathGuard::App app;
    std::optional<std::string> extraRoot;
  };

  std::optional<std::string> judge(const std::string& leftover, const std::string& judged, const Frame& frame) const;

  Frame asReceived_;
  Frame resolved_;
  bool removeApp_;
  std::optional<HelperService::LeftoverOwner> appOwner_;
  std::vector<HelperService::LeftoverOwnershipApp> ownershipApps_;
  std::set<std::string> otherIdentifiers_;
};

}  // namespace corvane::service::detail
