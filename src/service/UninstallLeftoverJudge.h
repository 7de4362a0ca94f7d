// Internal to the uninstall plans: who may claim a leftover, and the judges
// every leftover passes, once as received and again on where the held
// leftover really is when it is removed.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/fs/HeldEntry.h"
#include "safety/UninstallPathGuard.h"
#include "service/LeftoverOwnership.h"

namespace corvane::service::detail {

// The guard's view of the application, the other applications'
// identifiers and, for an application that stays, its owner and the owners
// of the others.
struct LeftoverClaims {
  safety::UninstallPathGuard::App guardApp;
  std::set<std::string> otherIdentifiers;
  std::optional<LeftoverOwner> appOwner;
  std::vector<LeftoverOwner> owners;
  std::vector<LeftoverOwnershipApp> ownershipApps;  // the owners, as the ownership rules take them
  std::optional<std::string> extraRoot;
};

class UninstallLeftoverJudge {
 public:
  // `home` as the plan took it; `appStays` for a cleanup that keeps the
  // application, whose leftovers must provably be its own. The claims must
  // outlive the judge.
  UninstallLeftoverJudge(const LeftoverClaims& claims, const std::string& home, const std::string& appPath,
                         bool appStays);

  // The refusal text that follows "<leftover>: " for the leftover as
  // received, or none. A rule that asks for no link on the way holds the
  // path one folder at a time from the root without following a link;
  // `chain` receives that entry, and the removal goes through it.
  std::optional<std::string> refusal(const std::string& leftover,
                                     std::optional<platform::HeldEntryResult>& chain) const;
  // The same judges on where a held leftover really is, against the home
  // folder and roots in their resolved forms, which that place is named by.
  std::optional<std::string> refusalOfRealPlace(const std::string& leftover, const std::string& location) const;

 private:
  // The place a leftover is judged against: the home folder, the guard's
  // application and the extra root.
  struct Place {
    std::string home;
    safety::UninstallPathGuard::App app;
    std::optional<std::string> extraRoot;
  };

  std::optional<std::string> refusal(const std::string& leftover, const std::string& judged, const Place& place,
                                     std::optional<platform::HeldEntryResult>* chain) const;

  const LeftoverClaims& claims_;
  bool appStays_;
  Place asReceived_;
  Place resolved_;
};

}  // namespace corvane::service::detail
