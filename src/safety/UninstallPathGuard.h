// The last judgement on a leftover path before it is removed together with
// an application: it must lie inside one of the user's Library data folders
// and belong to this application rather than to the system, the main
// application or another installed application or the vendor's other ones.
#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/fs/HeldEntry.h"
#include "safety/UninstallGuard.h"
#include "safety/UninstallSigningIdentity.h"

namespace corvane::safety {

// The text keeping only Unicode letters, marks and digits.
std::string alphanumericsOnly(std::string_view text);

namespace UninstallPathGuard {

// The application whose leftovers are judged.
struct App {
  std::string path;
  std::string bundleId;
  std::string name;
  std::optional<UninstallSigningIdentity> signingIdentity;
  friend bool operator==(const App&, const App&) = default;
};

// Folders below home/Library that hold application data, in match order.
inline constexpr std::array<std::string_view, 12> libraryDataRoots = {
    "Application Scripts", "Application Support", "Caches",       "Containers",
    "Cookies",             "Group Containers",    "HTTPStorages", "LaunchAgents",
    "Logs",                "Preferences",         "Saved Application State", "WebKit"};

// The verdict on a leftover path, and the entry the guard held when its
// verdict rests on what is on disk.
struct Judgement {
  std::optional<UninstallGuard::Reason> refusal;  // none: may be removed
  // For the editor's data roots: the path held one folder at a time from
  // the root without following a link, the test that no link lies on the
  // way. Whatever removes the path acts through it.
  std::optional<platform::HeldEntryResult> held;
};

// The guard. Only the editor's data roots touch the file system. An empty
// or relative extra root is ignored.
Judgement judge(std::string_view path, const App& app, std::string_view home,
                const std::set<std::string>& otherBundleIdentifiers, const std::optional<std::string>& extraRoot);

// judge's refusal alone.
std::optional<UninstallGuard::Reason> refusal(std::string_view path, const App& app, std::string_view home,
                                              const std::set<std::string>& otherBundleIdentifiers,
                                              const std::optional<std::string>& extraRoot);

// The platform's standardisation without any trailing "/".
std::string standardizedPath(std::string_view path);

struct RootMatch {
  std::string root;
  // What follows the root and its "/"; empty for the root itself.
  std::string remainder;
  bool isExtraRoot = false;
  friend bool operator==(const RootMatch&, const RootMatch&) = default;
};
// The first data root (then the extra root) that the standardised path
// equals or lies below, compared byte for byte.
std::optional<RootMatch> libraryRootMatch(std::string_view standardizedPath, std::string_view home,
                                          const std::optional<std::string>& extraRoot);

// alphanumericsOnly of the identifier's second non-empty piece, lower-cased;
// empty with fewer than two pieces.
std::string vendorToken(std::string_view bundleIdentifier);

}  // namespace UninstallPathGuard
}  // namespace corvane::safety
