// Proof that a leftover of an application that stays installed belongs to
// it and to no other installed application: the owner record and verdict.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user/GroupContainer.h"
#include "safety/UninstallSigningIdentity.h"
#include "platform/codesign/CodeSigning.h"

namespace corvane::service {

// An installed application as the ownership rules see it.
struct LeftoverOwner {
  std::string path;              // the bundle path, unchanged
  std::string bundleIdentifier;  // "CFBundleIdentifier" of Contents/Info.plist
  std::string name;
  std::string version;           // "1.0" when the bundle has none
  std::string vendor;            // second identifier piece, else the name
  std::optional<safety::UninstallSigningIdentity> signingIdentity;
};

struct LeftoverOwnershipVerdict {
  enum class Kind { allowed, ownedByAnotherApp, ownerUnproven, shared };
  Kind kind = Kind::ownerUnproven;
  // The other application's bundle path; only for `shared`.
  std::string claimantPath;

  static LeftoverOwnershipVerdict allowed() { return {Kind::allowed, {}}; }
  static LeftoverOwnershipVerdict ownedByAnotherApp() { return {Kind::ownedByAnotherApp, {}}; }
  static LeftoverOwnershipVerdict ownerUnproven() { return {Kind::ownerUnproven, {}}; }
  static LeftoverOwnershipVerdict shared(std::string claimant) { return {Kind::shared, std::move(claimant)}; }
  friend bool operator==(const LeftoverOwnershipVerdict&, const LeftoverOwnershipVerdict&) = default;
};

// The other applications are handed to the rules as owners.
using LeftoverOwnershipApp = LeftoverOwner;

namespace leftover_ownership {

// Suffixes a Library file may add to an identifier, tried in this order.
inline constexpr std::array<std::string_view, 5> leftoverIdentifierSuffixes = {
    ".LSSharedFileList.plist", ".plist.lockfile", ".binarycookies", ".savedState", ".plist"};
// Words that make a name an edition or pre-release variant.
inline constexpr std::array<std::string_view, 8> nameVariantWords = {
    "beta", "alpha", "nightly", "ce", "ee", "ultimate", "community", "professional"};
// The product's own application group, never another application's leftover.
inline constexpr std::string_view kOwnAppGroup = platform::kAppGroupIdentifier;
inline constexpr std::string_view kEditorExtensionsFolder = "/.vscode/extensions";

}  // namespace leftover_ownership

// The owner record of the application bundle at the path; none unless it
// ends in ".app" and has a bundle identifier. Never fails.
std::optional<LeftoverOwner> leftoverOwner(const std::string& applicationPath);
std::optional<LeftoverOwner> leftoverOwner(const std::string& applicationPath, platform::CodeSigning& signing);

// Whether the standardised leftover path provably belongs to the owner and
// to none of the others.
LeftoverOwnershipVerdict leftoverOwnershipVerdict(const std::string& leftoverPath, const LeftoverOwner& owner,
                                                  const std::vector<LeftoverOwnershipApp>& others,
                                                  const std::optional<std::string>& home);
LeftoverOwnershipVerdict groupContainerOwnershipVerdict(const std::string& groupFolderName, const LeftoverOwner& owner,
                                                        const std::vector<const LeftoverOwner*>& distinctOthers);
bool matchesOwnerIdentifier(std::string_view component, const LeftoverOwner& application, bool allowSuffixes);
bool matchesOwnerNameVariant(std::string_view component, const LeftoverOwner& application);
std::vector<std::string> ownerNameCandidates(const LeftoverOwner& application);
std::vector<LeftoverOwnershipApp> makeOwnershipApps(const std::vector<LeftoverOwner>& owners);

}  // namespace corvane::service
