// What an application's code signature says about it: its team, the signed
// components nested in its bundle, its application groups, and whether some
// part of the bundle could not be examined.
#pragma once

#include <array>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/apps/BundleContents.h"
#include "platform/codesign/CodeSigning.h"
#include "platform/codesign/SystemCodeSigning.h"
#include "records/RecordCodec.h"

namespace corvane::safety {

struct UninstallSigningIdentity {
  std::string teamID;
  // Identifiers of nested components signed by the same team; the
  // application's own identifier is not among them.
  std::set<std::string> componentIDs;
  // Groups of the application's own entitlements and of same-team components.
  std::set<std::string> appGroups;
  bool hasUnreadableComponents = false;
  // Groups claimed by nested components of another team.
  std::set<std::string> foreignAppGroups;

  friend bool operator==(const UninstallSigningIdentity&, const UninstallSigningIdentity&) = default;

  static constexpr auto fields() {
    using records::field;
    return std::make_tuple(field("teamID", &UninstallSigningIdentity::teamID),
                           field("componentIDs", &UninstallSigningIdentity::componentIDs),
                           field("appGroups", &UninstallSigningIdentity::appGroups),
                           field("hasUnreadableComponents", &UninstallSigningIdentity::hasUnreadableComponents),
                           field("foreignAppGroups", &UninstallSigningIdentity::foreignAppGroups));
  }

  // What one verified code signature yields.
  struct SignatureInfo {
    std::string identifier;
    std::string teamID;
    std::set<std::string> appGroups;
    friend bool operator==(const SignatureInfo&, const SignatureInfo&) = default;
  };

  static constexpr std::string_view allowedIdentifierCharacters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_";
  static constexpr std::string_view appGroupsEntitlement = "com.apple.security.application-groups";
  // Where a bundle keeps its nested components, walked in this order.
  static constexpr std::array<std::string_view, 7> componentFolders = {
      "Contents/PlugIns",       "Contents/Extensions",
      "Contents/XPCServices",   "Contents/Helpers",
      "Contents/Library/LoginItems", "Contents/Library/SystemExtensions",
      "Contents/Library/LaunchServices"};
  // Path extensions that mark a component, in lower case.
  static constexpr std::array<std::string_view, 4> componentExtensions = {"appex", "app", "xpc",
                                                                           "systemextension"};
  static constexpr int componentDepth = 3;

  // None unless the path names an ".app" bundle (any letter case) whose
  // signature verifies and whose identifier is exactly the expected one.
  // Everything is read through `signing` and `contents`.
  static std::optional<UninstallSigningIdentity> read(
      const std::string& applicationPath, std::string_view expectedBundleIdentifier,
      platform::CodeSigning& signing = platform::systemCodeSigning(),
      const platform::BundleContents& contents = platform::systemBundleContents());

  // None for code reached through a symbolic link, unsigned or team-less
  // code, a signature that does not verify, or an invalid identifier.
  static std::optional<SignatureInfo> readCodeSignature(
      const std::string& path, platform::CodeSigning& signing = platform::systemCodeSigning(),
      const platform::BundleContents& contents = platform::systemBundleContents());

  // Walks the components of one bundle into `identity` (its team is left
  // alone): same-team components add their identifiers and groups, others
  // their groups to foreignAppGroups; anything that cannot be examined
  // sets hasUnreadableComponents.
  static void collectComponents(const std::string& bundle, int remainingDepth,
                                std::span<const std::string_view> folders,
                                std::span<const std::string_view> extensions, const SignatureInfo& owner,
                                UninstallSigningIdentity& identity,
                                platform::CodeSigning& signing = platform::systemCodeSigning(),
                                const platform::BundleContents& contents = platform::systemBundleContents());

  // Non-empty, no "." at either end, no "..", only allowedIdentifierCharacters.
  static bool isValidIdentifier(std::string_view text);
};

}  // namespace corvane::safety
