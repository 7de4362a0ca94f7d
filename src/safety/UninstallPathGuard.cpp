/*
 * Decides from a leftover's path whether it may be removed with an application, and gives the
 * reason when it may not. judge standardises the path, lets the application's own bundle through,
 * checks the editor's data roots on disk and passes what is still undecided to libraryRefusal.
 * That function works on text: it finds the data root the path lies in, then compares the folder
 * names below it with the identifiers of the system, this application and the other installed
 * ones. Identifiers and names are folded before they are compared, while roots are matched as
 * written.
 */
#include "safety/UninstallPathGuard.h"

#include <cerrno>
#include <vector>

#include "platform/data/PathText.h"
#include "platform/user/StandardizedPath.h"
#include "platform/data/Unicode.h"
#include "platform/fs/EntryStatus.h"
#include "platform/user/GroupContainer.h"
#include "safety/TrashSafety.h"
#include "safety/UninstallLeftoverRules.h"

namespace corvane::safety {

std::string alphanumericsOnly(std::string_view text) { return platform::lettersMarksAndNumbersOnly(text); }

namespace UninstallPathGuard {

namespace {

using UninstallGuard::Reason;


// Lower case in composed form, so that substring tests see canonically
// equivalent texts alike.
std::string folded(std::string_view text) { return platform::nfc(platform::lowercased(text)); }

// An empty part is found in any text, so callers must rule out an empty identifier before they
// ask.
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The pieces between separators, empty pieces dropped.
std::vector<std::string> pieces(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  // The bound includes text.size() because a trailing separator leaves `at` there; the search then
  // finds nothing and the loop ends without adding a piece. "a..b" split at "." gives "a" and "b".
  while (at <= text.size()) {
    const auto found = text.find(separator, at);
    const auto end = found == std::string_view::npos ? text.size() : found;
    if (end > at) parts.emplace_back(text.substr(at, end - at));
    if (found == std::string_view::npos) break;
    at = found + 1;
  }
  return parts;
}

std::optional<std::string> usableExtraRoot(const std::optional<std::string>& extraRoot) {
  if (!extraRoot) return std::nullopt;
  std::string root = standardizedPath(*extraRoot);
  // An empty root would hold every absolute path.
  if (root.empty() || root.front() != '/') return std::nullopt;
  return root;
}

// Step for the editor's data roots: none to go on with the Library rules.
enum class EditorVerdict { refuse, allow, goOn };

// No link anywhere on the way, and a folder when it exists: the path is held
// as written without following a link, and that chain is what the removal
// uses. A path that cannot be held for another reason (a folder on the way
// is missing, a text the kernel cannot take) passes: the removal finds
// nothing there, or reports the text.
EditorVerdict judgeEditorDataRoot(std::string_view rawPath, const std::string& path, const App& app,
                                  std::string_view home, std::optional<platform::HeldEntryResult>& held) {
  if (rawPath.empty() || rawPath.front() != '/') return EditorVerdict::refuse;
  if (!UninstallLeftoverRules::isSignedVSCode(app.bundleId, app.signingIdentity)) return EditorVerdict::refuse;
  // The raw text is held, not the standardised one, since standardising could hide a link or a
  // ".." on the way.
  auto chain = platform::holdEntryWithoutLinks(rawPath);
  if (!chain && (chain.error() == ELOOP || chain.error() == ESTALE)) return EditorVerdict::refuse;
  if (chain) {
    // An entry whose status cannot be read passes; the refusal needs proof that something other
    // than a folder is there.
    const auto status = platform::statEntry(chain->folder.get(), chain->name, platform::FollowLinks::no);
    if (status && !status->isDirectory()) return EditorVerdict::refuse;
  }
  // Set after the last refusal, so a refused root hands out no entry. A failed hold is stored too,
  // as its error.
  held = std::move(chain);
  // This folder lies outside the Library data roots, so without an answer here the Library rules
  // would refuse it unless the extra root covered it.
  if (path == platform::standardizeFilePath(home) + "/.vscode/extensions") return EditorVerdict::allow;
  return EditorVerdict::goOn;
}

}  // namespace

std::string standardizedPath(std::string_view path) { return TrashSafety::standardizedPath(path); }

std::optional<RootMatch> libraryRootMatch(std::string_view path, std::string_view home,
                                          const std::optional<std::string>& extraRoot) {
  const auto matchBelow = [&](const std::string& root, bool isExtra) -> std::optional<RootMatch> {
    if (!platform::hasPathPrefix(path, root)) return std::nullopt;
    // The 1 skips the "/" after the root: with root "/h/Library/Caches", the path
    // "/h/Library/Caches/com.a.b/x" leaves "com.a.b/x". The size test keeps substr in range when
    // the path is the root itself.
    const std::string_view rest = path.size() > root.size() ? path.substr(root.size() + 1) : std::string_view();
    return RootMatch{root, std::string(rest), isExtra};
  };
  const std::string library = std::string(home) + "/Library/";
  for (const auto name : libraryDataRoots)
    if (auto match = matchBelow(standardizedPath(library + std::string(name)), false)) return match;
  // Tried last, so a path inside both a data root and the extra root counts as the data root's and
  // stays subject to the vendor rule.
  if (const auto extra = usableExtraRoot(extraRoot)) return matchBelow(*extra, true);
  return std::nullopt;
}

std::string vendorToken(std::string_view bundleIdentifier) {
  // "com.Foo-Bar.Editor" gives the pieces "com", "Foo-Bar" and "Editor", and so the token
  // "foobar".
  const auto parts = pieces(bundleIdentifier, '.');
  if (parts.size() < 2) return {};
  return alphanumericsOnly(folded(parts[1]));
}

namespace {

// The Library rules, on the standardised path.
std::optional<Reason> libraryRefusal(const std::string& path, const App& app, std::string_view home,
                                     const std::set<std::string>& otherBundleIdentifiers,
                                     const std::optional<std::string>& extraRoot) {
  const auto match = libraryRootMatch(path, home, extraRoot);
  if (!match) return Reason::outsideAppDataLocations();
  if (match->remainder.empty()) return Reason::libraryFolderItself();

  const std::string own = folded(app.bundleId);
  const auto parts = pieces(match->remainder, '/');
  // front() needs a piece to exist: the remainder is not empty here, and a standardised path does
  // not end in "/".
  const std::string leading = folded(parts.front());

  if (match->root == standardizedPath(std::string(home) + "/Library/Group Containers") && leading == platform::kAppGroupIdentifier)
    return Reason::belongsTo(std::string(platform::kMainApplicationIdentifier));

  const bool ownIsApple = own.starts_with("com.apple.");
  // Deeper components are tested as well as the first, so "com.a.b/com.apple.x" is refused. The
  // form with a leading "." catches prefixed names such as "group.com.apple.x". An application of
  // the system itself may pass, but just for components that contain its own full identifier.
  for (const auto& part : parts) {
    const std::string component = folded(part);
    const bool apple = component.starts_with("com.apple.") || contains(component, ".com.apple.");
    if (apple && !(ownIsApple && contains(component, own))) return Reason::belongsToMacOS();
  }

  // The longest identifier found in the leading folder name wins. For "com.a.app.helper.plist",
  // this application's "com.a.app" scores 9, but another's "com.a.app.helper" scores 16 and claims
  // the folder. On equal length this application keeps it.
  const std::size_t ownMatch = !own.empty() && contains(leading, own) ? platform::characterCount(own) : 0;
  std::optional<std::string> claimant;
  std::size_t claimantLength = 0;
  for (const auto& identifier : otherBundleIdentifiers) {
    const std::string other = folded(identifier);
    if (other.empty() || other == own || !contains(leading, other)) continue;
    const std::size_t length = platform::characterCount(other);
    if (length <= ownMatch) continue;
    if (!claimant || length > claimantLength) {
      claimant = other;
      claimantLength = length;
    }
  }
  if (claimant) return Reason::belongsTo(*claimant);

  // The vendor rule protects a whole folder directly below a data root; a path deeper inside one
  // is not held back by it, nor is a folder that carries the application's identifier.
  if (parts.size() > 1) return std::nullopt;
  if (match->isExtraRoot) return std::nullopt;
  if (ownMatch != 0) return std::nullopt;
  const std::string token = vendorToken(app.bundleId);
  // Also ends the check for an identifier without a second piece, whose token is empty.
  if (platform::characterCount(token) < 3) return std::nullopt;
  if (alphanumericsOnly(leading) != token) return std::nullopt;
  // For "com.acme.editor" named "Editor", the folder "Acme" is refused as shared. Were the
  // application itself named "Acme", the folder would count as its own.
  if (alphanumericsOnly(folded(app.name)) == token) return std::nullopt;
  return Reason::sharedByVendor();
}

}  // namespace

Judgement judge(std::string_view rawPath, const App& app, std::string_view home,
                const std::set<std::string>& otherBundleIdentifiers, const std::optional<std::string>& extraRoot) {
  const std::string path = standardizedPath(rawPath);
  if (path == standardizedPath(app.path)) return {};  // the bundle itself

  std::optional<platform::HeldEntryResult> held;
  if (UninstallLeftoverRules::isVSCodeDataRoot(path, home)) {
    switch (judgeEditorDataRoot(rawPath, path, app, home, held)) {
      case EditorVerdict::refuse: return {Reason::outsideAppDataLocations(), std::nullopt};
      case EditorVerdict::allow: return {std::nullopt, std::move(held)};
      case EditorVerdict::goOn: break;
    }
  }
  // For an editor root that goes on to the Library rules, the held entry is returned with their
  // verdict; for other paths `held` is still empty.
  return {libraryRefusal(path, app, home, otherBundleIdentifiers, extraRoot), std::move(held)};
}

std::optional<Reason> refusal(std::string_view rawPath, const App& app, std::string_view home,
                              const std::set<std::string>& otherBundleIdentifiers,
                              const std::optional<std::string>& extraRoot) {
  // Drops the held entry, so code that goes on to remove the path needs judge instead.
  return judge(rawPath, app, home, otherBundleIdentifiers, extraRoot).refusal;
}

}  // namespace UninstallPathGuard
}  // namespace corvane::safety
