/*
 * Judges whether a path may be deleted by comparing two spellings of it, as written and with links
 * resolved, against fixed tables and the home folder. The application checks build on that verdict
 * and add conditions on name and links, so a protected place is refused before its name is looked
 * at. The bundle listings stand apart: they scan the application roots and read identifiers from
 * property lists. No state is kept between calls, so a verdict reflects the links on disk at the
 * moment of asking.
 */
#include "safety/DeletionSafety.h"

#include <array>

#include "platform/apps/InstalledApplications.h"
#include "platform/fs/EntryStatus.h"
#include "platform/data/PathText.h"
#include "platform/fs/ResolvedPath.h"
#include "platform/formats/PropertyList.h"
#include "platform/data/Unicode.h"
#include "safety/TrashSafety.h"

namespace corvane::safety::DeletionSafety {

namespace {

using platform::hasPathPrefix;
using platform::nfc;

// Matched whole: /Applications is protected, /Applications/Foo.app is not.
constexpr std::array<std::string_view, 13> kProtectedExactPaths = {
    "/",        "/Applications", "/Library", "/Users", "/Volumes", "/private", "/var",
    "/private/var", "/opt",      "/cores",   "/dev",   "/home",    "/net"};

// Joined to the home folder and matched whole, so Documents itself is refused but a file inside it
// is not.
constexpr std::array<std::string_view, 9> kProtectedHomeFolders = {
    "Applications", "Desktop", "Documents", "Downloads", "Library",
    "Movies",       "Music",   "Pictures",  "Public"};

// Matched with everything below them, so /usr/local/bin is refused as well as /usr.
constexpr std::array<std::string_view, 6> kProtectedPrefixes = {"/System", "/usr", "/bin",
                                                                 "/sbin",   "/etc", "/private/etc"};

bool isProtectedForm(const std::string& form, const std::string& home) {
  for (auto exact : kProtectedExactPaths)
    if (form == exact) return true;
  if (form == home) return true;
  for (auto folder : kProtectedHomeFolders)
    if (form == home + "/" + std::string(folder)) return true;
  for (auto prefix : kProtectedPrefixes)
    if (hasPathPrefix(form, prefix)) return true;
  return false;
}

// Form A and form B: the standardised path and the standardised path with
// its links resolved, composed for comparison.
std::array<std::string, 2> forms(std::string_view path) {
  // The tables are compared byte for byte, and an accented letter can arrive as one code point or
  // as a letter plus an accent; composing both sides makes them equal.
  return {nfc(TrashSafety::standardizedPath(path)),
          nfc(TrashSafety::standardizedPath(platform::resolveSymlinksInPath(path)))};
}

}  // namespace

Verdict verdict(std::string_view path, std::string_view home) {
  if (path.empty() || path.front() != '/') return Verdict::notAbsolute;
  // A home folder reached through a link protects its real place too: the
  // resolved form of a path, and the real location of an entry the act
  // holds, name that place.
  const auto pathForms = forms(path);
  const std::string standardizedHome = nfc(TrashSafety::standardizedPath(home));
  // A home that is not absolute is not resolved on disk; its standardised text fills both places.
  const auto homeForms = home.starts_with('/') ? forms(home) : std::array{standardizedHome, standardizedHome};
  // Both homes are tried with both path forms. If /Users/a is a link to /Volumes/D/a, the path
  // /Volumes/D/a/Documents matches only through the resolved home.
  for (const auto& homeForm : homeForms)
    for (const auto& form : pathForms)
      if (isProtectedForm(form, homeForm)) return Verdict::protectedLocation;
  return Verdict::allowed;
}

Verdict verdict(std::string_view path, const std::optional<std::string>& heldLocation, std::string_view home) {
  if (const Verdict own = verdict(path, home); own != Verdict::allowed || !heldLocation) return own;
  return verdict(*heldLocation, home);
}

Verdict appBundleVerdict(std::string_view path, std::string_view home) {
  const Verdict base = verdict(path, home);
  if (base != Verdict::allowed) return base;
  const std::string component = platform::lastPathComponent(TrashSafety::standardizedPath(path));
  // Five characters leave at least one before the suffix: "a.app" passes, a bare ".app" does not.
  if (platform::lowercased(component).ends_with(".app") && platform::characterCount(component) >= 5)
    return Verdict::allowed;
  return Verdict::notAppBundle;
}

bool isAppInApplicationsFolder(std::string_view path, std::string_view home) {
  if (path.empty() || path.front() != '/') return false;
  if (appBundleVerdict(path, home) != Verdict::allowed) return false;
  const std::string formA = TrashSafety::standardizedPath(path);
  const std::string formB = TrashSafety::standardizedPath(platform::resolveSymlinksInPath(formA));
  // Differing forms mean that a link led elsewhere, so the application is not really in the folder
  // its path names.
  if (!platform::canonicallyEquivalent(formA, formB)) return false;
  const auto split = platform::splitParent(path);
  const auto status = platform::statEntry(platform::appendingPathComponent(split.folder, split.name),
                                          platform::FollowLinks::no);
  if (status && status->isSymlink()) return false;
  const std::string composed = nfc(formA);
  // The closing slash keeps out neighbours such as "/Applications Old/X.app".
  if (composed.starts_with("/Applications/")) return true;
  return composed.starts_with(nfc(TrashSafety::standardizedPath(home)) + "/Applications/");
}

platform::FileError makeError(int reason) {
  // Reasons 0 and 1 are the values of notAbsolute and protectedLocation, so renumbering Verdict
  // would change which text is shown.
  const char* text = reason == 0   ? "not an absolute path"
                     : reason == 1 ? "protected location, never deleted as a whole"
                                   : "not an application bundle";
  return platform::taggedDomainError(kDomain, kCode, "Not deleted (" + std::string(text) + ")");
}

std::vector<std::string> applicationRoots(std::string_view home) {
  return {"/Applications", "/Applications/Utilities", "/System/Applications",
          "/System/Applications/Utilities", std::string(home) + "/Applications"};
}

std::set<std::string> installedAppBundles(const std::vector<std::string>& roots) {
  std::set<std::string> bundles;
  for (const auto& root : roots)
    platform::scanApplicationFolder(root, [&](const std::string& bundle) {
      bundles.insert(bundle);
      return true;
    });
  return bundles;
}

std::set<std::string> installedBundleIdentifiers(const std::vector<std::string>& roots) {
  std::set<std::string> identifiers;
  // Bundles without a usable identifier are skipped, and two copies of one application yield a
  // single entry.
  for (const auto& bundle : installedAppBundles(roots))
    if (auto identifier = bundleIdentifier(bundle)) identifiers.insert(std::move(*identifier));
  return identifiers;
}

std::optional<std::string> bundleIdentifier(std::string_view applicationPath) {
  auto info = platform::PropertyList::readFile(
      platform::appendingPathComponent(applicationPath, "Contents/Info.plist"));
  if (!info) return std::nullopt;
  auto identifier = info->string("CFBundleIdentifier");
  if (!identifier || identifier->empty()) return std::nullopt;
  return identifier;
}

}  // namespace corvane::safety::DeletionSafety
