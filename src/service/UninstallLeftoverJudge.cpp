/*
 * Decides whether one leftover may be removed, giving a refusal text or none. Both public calls
 * run the same private check and differ in the path judged and the place it is judged against: the
 * folders as given, or their resolved forms. For an application that stays, ownership is checked
 * first; the path guard must approve in either case.
 */
#include "service/UninstallLeftoverJudge.h"

#include <cerrno>

#include "platform/data/PathText.h"
#include "platform/user/StandardizedPath.h"
#include "platform/fs/ResolvedPath.h"
#include "platform/runtime/ProcessLog.h"
#include "safety/UninstallGuard.h"

namespace corvane::service::detail {

namespace UninstallGuard = safety::UninstallGuard;

UninstallLeftoverJudge::UninstallLeftoverJudge(const LeftoverClaims& claims, const std::string& home,
                                               const std::string& appPath, bool appStays)
    : claims_(claims),
      appStays_(appStays),
      asReceived_{home, claims.guardApp, claims.extraRoot},
      resolved_{platform::resolveSymlinksInPath(platform::standardizeFilePath(home)), claims.guardApp, std::nullopt} {
  // Only the path of the copied application changes. If the home /home/u is a link to /data/u, a
  // leftover held at /data/u/x lies under the resolved home, not under the one received.
  resolved_.app.path = platform::resolveSymlinksInPath(appPath);
  if (claims.extraRoot) resolved_.extraRoot = platform::resolveSymlinksInPath(*claims.extraRoot);
}

std::optional<std::string> UninstallLeftoverJudge::refusal(const std::string& leftover,
                                                           std::optional<platform::HeldEntryResult>& chain) const {
  return refusal(leftover, leftover, asReceived_, &chain);
}

std::optional<std::string> UninstallLeftoverJudge::refusalOfRealPlace(const std::string& leftover,
                                                                      const std::string& location) const {
  return refusal(leftover, location, resolved_, nullptr);
}

std::optional<std::string> UninstallLeftoverJudge::refusal(const std::string& leftover, const std::string& judged,
                                                           const Place& place,
                                                           std::optional<platform::HeldEntryResult>* chain) const {
  std::optional<platform::HeldEntryResult> held;
  if (appStays_) {
    const std::string standardized = platform::standardizeFilePath(judged);
    // Without a known owner or an absolute path nothing is held and the leftover is refused, so
    // appOwner is never dereferenced empty below. An error such as ENOENT does not refuse by
    // itself.
    if (claims_.appOwner && judged.starts_with('/')) held = platform::holdEntryWithoutLinks(judged);
    // A link on the way, or a folder swapped while it was walked.
    const bool owned =
        held && (held->ok() || (held->error() != ELOOP && held->error() != ESTALE)) &&
        leftoverOwnershipVerdict(standardized, *claims_.appOwner, claims_.ownershipApps, place.home).kind ==
            LeftoverOwnershipVerdict::Kind::allowed;
    if (!owned)
      return UninstallGuard::makeError(UninstallGuard::Reason::outsideAppDataLocations(), leftover).description;
  }
  auto verdict = safety::UninstallPathGuard::judge(judged, place.app, place.home, claims_.otherIdentifiers,
                                                   place.extraRoot);
  if (verdict.refusal) {
    platform::processLog("deleteUninstallPlan guard refused " + leftover);
    return UninstallGuard::makeError(*verdict.refusal, leftover).description;
  }
  // Reached only on approval, so a refusal leaves the caller's chain as it was. An entry from the
  // ownership walk takes precedence over the guard's own.
  if (chain) *chain = held ? std::move(held) : std::move(verdict.held);
  return std::nullopt;
}

}  // namespace corvane::service::detail
