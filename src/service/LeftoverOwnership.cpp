// The leftover-ownership verdict: which application a Library item belongs
// to. Every doubt ends in a verdict other than `allowed`.
#include "service/LeftoverOwnership.h"

#include <algorithm>

#include "platform/data/PathText.h"
#include "platform/user/StandardizedPath.h"
#include "platform/formats/PropertyList.h"
#include "platform/data/Unicode.h"
#include "platform/codesign/SystemCodeSigning.h"
#include "safety/DeletionSafety.h"
#include "safety/LeftoverNameMatcher.h"
#include "safety/UninstallLeftoverRules.h"

namespace corvane::service {

namespace {

namespace Matcher = safety::LeftoverNameMatcher;
namespace Rules = safety::UninstallLeftoverRules;
using namespace leftover_ownership;
using Owner = LeftoverOwner;
using Verdict = LeftoverOwnershipVerdict;

bool sameText(std::string_view a, std::string_view b) { return platform::canonicallyEquivalent(a, b); }

// Lowercasing comes before normalising, so composed and decomposed spellings that differ in case
// still end as equal bytes.
bool sameTextIgnoringCase(std::string_view a, std::string_view b) {
  return platform::nfc(platform::lowercased(a)) == platform::nfc(platform::lowercased(b));
}

// The extension of the last component; none for a name that only starts
// with a dot.
std::string pathExtension(std::string_view path) {
  // "Editor.app" gives "app", while ".app" and "Editor." both give an empty extension.
  const std::string name = platform::lastPathComponent(path);
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string deletingPathExtension(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// The platform's component list: "/" first for an absolute path.
std::vector<std::string> pathComponents(std::string_view path) {
  // Empty pieces are dropped, so "/a//b/" becomes "/", "a", "b". The leading "/" has to be added
  // by hand because the loop skips the empty piece before the first slash.
  std::vector<std::string> components;
  if (path.starts_with('/')) components.emplace_back("/");
  std::size_t start = 0;
  while (start < path.size()) {
    auto slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) components.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return components;
}

// One-sided test: the other application's name is judged by the owner's matching rule as if it
// were a leftover's name. The result narrows the rivals in the name stage of
// leftoverOwnershipVerdict; the identifier stage looks at all distinct others.
bool isRelated(const Owner& other, const Owner& owner) {
  return sameText(other.bundleIdentifier, owner.bundleIdentifier) ||
         Matcher::matches(other.name, owner.bundleIdentifier, owner.name, owner.vendor);
}

bool contains(const std::set<std::string>& set, const std::string& text) { return set.contains(text); }

}  // namespace

std::optional<LeftoverOwner> leftoverOwner(const std::string& applicationPath) {
  return leftoverOwner(applicationPath, platform::systemCodeSigning());
}

std::optional<LeftoverOwner> leftoverOwner(const std::string& applicationPath,
                                                                         platform::CodeSigning& signing) {
  if (platform::lowercased(pathExtension(applicationPath)) != "app") return std::nullopt;
  auto bundleIdentifier = safety::DeletionSafety::bundleIdentifier(applicationPath);
  if (!bundleIdentifier) return std::nullopt;

  LeftoverOwner owner;
  owner.path = applicationPath;
  owner.bundleIdentifier = *bundleIdentifier;
  // The identifier is already known here, so an unreadable Info.plist at this point costs just the
  // name and version, which then take their fallbacks.
  const auto info = platform::PropertyList::readFile(platform::appendingPathComponent(applicationPath, "Contents/Info.plist"));
  std::optional<std::string> name;
  std::optional<std::string> version;
  if (info) {
    name = info->string("CFBundleName");
    if (!name) name = info->string("CFBundleDisplayName");
    version = info->string("CFBundleShortVersionString");
  }
  owner.name = name ? *name : deletingPathExtension(platform::lastPathComponent(applicationPath));
  owner.version = version.value_or("1.0");

  // The pieces are views into owner.bundleIdentifier, so that string must stay unchanged until the
  // vendor has been copied out.
  std::vector<std::string_view> pieces;
  std::string_view identifier = owner.bundleIdentifier;
  std::size_t start = 0;
  while (start <= identifier.size()) {
    auto dot = identifier.find('.', start);
    if (dot == std::string_view::npos) dot = identifier.size();
    if (dot > start) pieces.push_back(identifier.substr(start, dot - start));
    start = dot + 1;
  }
  // "com.acme.editor" gives the vendor "acme". An identifier with a single piece, such as
  // "editor", falls back to the name; empty pieces do not count, so "com..acme" also gives "acme".
  owner.vendor = pieces.size() >= 2 ? std::string(pieces[1]) : owner.name;
  owner.signingIdentity = safety::UninstallSigningIdentity::read(applicationPath, owner.bundleIdentifier, signing);
  return owner;
}


std::vector<LeftoverOwnershipApp> makeOwnershipApps(const std::vector<LeftoverOwner>& owners) {
  return {owners.begin(), owners.end()};
}

std::vector<std::string> ownerNameCandidates(const LeftoverOwner& application) {
  // The bundle's file name is a second candidate because a renamed bundle can carry an edition
  // word or version that its Info.plist name lacks. Its extension is left on.
  return {application.name, platform::lastPathComponent(application.path)};
}

// Compares the whole component, not a part of it: for "com.acme.editor", the component
// "com.acme.editor.plist" matches when suffixes are allowed, but "com.acme.editor.helper" matches
// only if the signing identity lists that as a component identifier.
bool matchesOwnerIdentifier(std::string_view component, const LeftoverOwner& application,
                                           bool allowSuffixes) {
  const std::string candidate = platform::nfc(platform::lowercased(component));
  const auto hits = [&](const std::string& identifier) {
    const std::string lower = platform::nfc(platform::lowercased(identifier));
    // Without this check an empty identifier would claim a file named just ".plist" through the
    // suffix loop.
    if (lower.empty()) return false;
    if (candidate == lower) return true;
    if (!allowSuffixes) return false;
    // The candidate is already lowercased, so a suffix such as ".savedState" must be lowercased
    // too or it could not match. At most one suffix is accepted.
    for (const auto suffix : leftoverIdentifierSuffixes)
      if (candidate == lower + platform::lowercased(suffix)) return true;
    return false;
  };
  if (hits(application.bundleIdentifier)) return true;
  if (!application.signingIdentity) return false;
  return std::any_of(application.signingIdentity->componentIDs.begin(),
                     application.signingIdentity->componentIDs.end(), hits);
}

// Tells editions and versions of similar products apart. A candidate name counts only if it has a
// version number or a variant word, and the component must then begin with all of that name's
// words.
bool matchesOwnerNameVariant(std::string_view component, const LeftoverOwner& application) {
  const auto componentWords = Matcher::wordTokens(component);
  const auto componentVersions = Matcher::versionNumbers(component);
  const std::string vendor = platform::nfc(platform::lowercased(application.vendor));
  for (const auto& name : ownerNameCandidates(application)) {
    const auto versions = Matcher::versionNumbers(name);
    // A name with version numbers demands exactly the same ones in the component; a name without
    // any puts no condition on the component's.
    if (!versions.empty() && versions != componentVersions) continue;
    const auto words = Matcher::wordTokens(name);
    if (words.size() < 2) continue;
    const bool hasVariantWord = std::any_of(words.begin(), words.end(), [](const std::string& word) {
      return std::find(nameVariantWords.begin(), nameVariantWords.end(), word) != nameVariantWords.end();
    });
    // A plain name is skipped, since other editions of the product may share it and it could not
    // separate them.
    if (versions.empty() && !hasVariantWord) continue;
    // At least one word must identify the product itself. With the vendor "acme", the words "acme"
    // and "ce" fail: the first is the vendor and the second has fewer than 4 characters.
    const bool hasDistinctiveWord = std::any_of(words.begin(), words.end(), [&](const std::string& word) {
      return platform::characterCount(word) >= 4 && platform::containsLetter(word) &&
             !Matcher::genericWords().contains(word) && word != vendor;
    });
    if (!hasDistinctiveWord) continue;
    // For the words acme, editor, beta, a component with acme, editor, beta, cache matches and one
    // with acme, editor does not. The size test also keeps std::equal from reading past the
    // shorter list.
    if (componentWords.size() >= words.size() && std::equal(words.begin(), words.end(), componentWords.begin()))
      return true;
  }
  return false;
}

LeftoverOwnershipVerdict groupContainerOwnershipVerdict(
    const std::string& groupFolderName, const LeftoverOwner& owner,
    const std::vector<const LeftoverOwner*>& distinctOthers) {
  // The lowercased copy serves the reserved-name tests below. The group sets are searched with the
  // name as given, so case matters there.
  const std::string lower = platform::lowercased(groupFolderName);
  if (lower.starts_with("com.apple.") || lower.find(".com.apple.") != std::string::npos || lower == kOwnAppGroup)
    return Verdict::ownedByAnotherApp();

  // For the others, a group in either set counts as a claim. The owner is held to more: it needs
  // the group in appGroups.
  std::vector<const LeftoverOwner*> claimants;
  for (const auto* other : distinctOthers) {
    const auto& identity = other->signingIdentity;
    if (identity && (contains(identity->appGroups, groupFolderName) ||
                     contains(identity->foreignAppGroups, groupFolderName)))
      claimants.push_back(other);
  }
  if (!owner.signingIdentity || !contains(owner.signingIdentity->appGroups, groupFolderName))
    return claimants.empty() ? Verdict::ownerUnproven() : Verdict::ownedByAnotherApp();

  if (!claimants.empty()) return Verdict::shared(claimants.front()->path);
  // A second copy with the same identifier shares the group even if its own signing identity did
  // not reveal the claim.
  for (const auto* other : distinctOthers)
    if (sameTextIgnoringCase(other->bundleIdentifier, owner.bundleIdentifier)) return Verdict::shared(other->path);
  if (contains(owner.signingIdentity->foreignAppGroups, groupFolderName)) return Verdict::ownerUnproven();
  // Looks for applications whose claim may have gone unseen: the same team with unreadable
  // components, or no signing identity and the same vendor. This runs after the definite claims,
  // so a known claimant is reported before a mere doubt.
  for (const auto* other : distinctOthers) {
    const auto& identity = other->signingIdentity;
    if (identity ? identity->teamID == owner.signingIdentity->teamID && identity->hasUnreadableComponents
                 : sameTextIgnoringCase(other->vendor, owner.vendor))
      return Verdict::ownerUnproven();
  }
  return Verdict::allowed();
}

LeftoverOwnershipVerdict leftoverOwnershipVerdict(const std::string& leftoverPath,
                                                                 const LeftoverOwner& owner,
                                                                 const std::vector<LeftoverOwnershipApp>& others,
                                                                 const std::optional<std::string>& home) {
  // Both paths are standardised so that different spellings of one path compare equal, here and
  // when the owner is filtered out of the others.
  const std::string p = platform::standardizeFilePath(leftoverPath);
  const std::string ownerPath = platform::standardizeFilePath(owner.path);
  if (p == ownerPath) return Verdict::allowed();

  // The caller may pass a list that includes the owner, as it is dropped by path. Another copy at
  // a different path stays in and can still block the verdict. The pointers refer into `others`,
  // which outlives them.
  std::vector<const LeftoverOwner*> distinctOthers;
  for (const auto& other : others)
    if (platform::standardizeFilePath(other.path) != ownerPath) distinctOthers.push_back(&other);

  if (home && p == platform::standardizeFilePath(*home) + std::string(kEditorExtensionsFolder)) {
    if (!Rules::isSignedVSCode(owner.bundleIdentifier, owner.signingIdentity)) return Verdict::ownedByAnotherApp();
    for (const auto* other : distinctOthers)
      if (sameText(other->bundleIdentifier, owner.bundleIdentifier)) return Verdict::shared(other->path);
    return Verdict::allowed();
  }

  std::vector<const LeftoverOwner*> related;
  for (const auto* other : distinctOthers)
    if (isRelated(*other, owner)) related.push_back(other);

  const auto components = pathComponents(p);
  std::optional<std::string> folder;
  std::vector<std::string> rest;
  // The first "Library" component decides: "/Users/a/Library/Caches/com.acme.editor/x" gives the
  // folder "Caches" and the rest "com.acme.editor", "x".
  const auto library = std::find(components.begin(), components.end(), "Library");
  if (library != components.end()) {
    if (library + 1 != components.end()) {
      folder = *(library + 1);
      rest.assign(library + 2, components.end());
    }
  } else if (!components.empty()) {
    // Outside a Library folder the last component alone is judged. With no folder set, it can be
    // allowed by identifier but not by name.
    rest.push_back(components.back());
  }
  // A path that stops at "Library" or at a folder directly inside it, such as "Library/Caches",
  // names no item that one application could own.
  if (rest.empty()) return Verdict::ownerUnproven();

  if (folder == "Group Containers") return groupContainerOwnershipVerdict(rest.front(), owner, distinctOthers);

  if (folder && rest.size() == 1 && Rules::isKnownExtraLeftover(*folder + "/" + rest.front())) {
    const std::string key = *folder + "/" + rest.front();
    const bool suffixes = folder == "Preferences";
    // Owning the key is not enough for `allowed`: any claimant found below turns the verdict into
    // `shared`. If neither side has a claim, the general rules further down decide.
    const bool ownerOwnsKey = Rules::extraLeftoverPaths(owner.bundleIdentifier, owner.signingIdentity).contains(key);
    const LeftoverOwner* claimant = nullptr;
    for (const auto* other : distinctOthers) {
      if (Rules::extraLeftoverPaths(other->bundleIdentifier, other->signingIdentity).contains(key) ||
          matchesOwnerIdentifier(rest.front(), *other, suffixes) ||
          (ownerOwnsKey && sameTextIgnoringCase(other->bundleIdentifier, owner.bundleIdentifier))) {
        claimant = other;
        break;
      }
    }
    if (claimant) {
      if (ownerOwnsKey || matchesOwnerIdentifier(rest.front(), owner, suffixes))
        return Verdict::shared(claimant->path);
      return Verdict::ownedByAnotherApp();
    }
    if (ownerOwnsKey) return Verdict::allowed();
  }

  const bool sandboxFolder = folder == "Containers" || folder == "Application Scripts";
  const bool vendorFolderParent = folder == "Application Support" || folder == "Caches" || folder == "Logs";
  // A vendor's folder holds several products, so the item inside it is judged as well. For the
  // vendor "acme", "Application Support/Acme/Editor" should be read to level 2, while "Application
  // Support/com.acme.editor/x" is settled by its first component.
  const std::size_t depth =
      vendorFolderParent && Matcher::matchesVendorName(rest.front(), owner.vendor) ? 2 : 1;
  const std::size_t levels = std::min(depth, rest.size());

  // Goes from the outer level inwards and asks the others before accepting the owner, so an
  // identifier claimed by both ends as `shared`.
  for (std::size_t i = 0; i < levels; ++i) {
    const std::string& component = rest[i];
    const bool ownerHits = matchesOwnerIdentifier(component, owner, !sandboxFolder);
    for (const auto* other : distinctOthers)
      if (matchesOwnerIdentifier(component, *other, !sandboxFolder))
        return ownerHits ? Verdict::shared(other->path) : Verdict::ownedByAnotherApp();
    if (ownerHits) return Verdict::allowed();
  }

  // Sandbox folders are judged by identifier alone, so a similar name proves nothing there.
  if (sandboxFolder || !folder || !Matcher::matchableLibraryFolders().contains(*folder))
    return Verdict::ownerUnproven();

  // Names are judged from the innermost level outwards, since the item's own name says more than
  // the vendor folder around it. The decrement inside the condition lets the unsigned counter
  // reach 0 without wrapping.
  for (std::size_t level = levels; level-- > 0;) {
    const std::string& component = rest[level];
    if (!Matcher::matches(component, owner.bundleIdentifier, owner.name, owner.vendor)) continue;
    const bool ownerWord = matchesOwnerNameVariant(component, owner);
    for (const auto* other : related)
      if (matchesOwnerNameVariant(component, *other))
        return ownerWord ? Verdict::shared(other->path) : Verdict::ownedByAnotherApp();
    if (ownerWord) {
      // Two copies with the same identifier are told apart by version. Equal or empty versions
      // give `shared`, and that includes two bundles that both fell back to "1.0".
      for (const auto* other : related) {
        if (!sameText(other->bundleIdentifier, owner.bundleIdentifier)) continue;
        if (other->version.empty() || owner.version.empty() || sameText(other->version, owner.version))
          return Verdict::shared(other->path);
      }
      return Verdict::allowed();
    }
    std::string withoutIdentifier = component;
    // An empty identifier would be found at the same position forever without erasing anything, so
    // the loop must not start with one.
    if (!owner.bundleIdentifier.empty()) {
      for (auto at = withoutIdentifier.find(owner.bundleIdentifier); at != std::string::npos;
           at = withoutIdentifier.find(owner.bundleIdentifier, at))
        withoutIdentifier.erase(at, owner.bundleIdentifier.size());
    }
    // The identifier was cut out first so that digits in it, as in "com.acme.editor2", do not
    // count as a version. A number that remains may point to another release, so the search stops
    // before an outer level could allow the item.
    if (!Matcher::versionNumbers(withoutIdentifier).empty()) return Verdict::ownerUnproven();
  }

  // Reaching this point means there was at best a loose name match, which is not proof. What
  // remains is to name another copy with the same identifier, if there is one.
  for (const auto* other : related)
    if (sameTextIgnoringCase(other->bundleIdentifier, owner.bundleIdentifier)) return Verdict::shared(other->path);
  return Verdict::ownerUnproven();
}

}  // namespace corvane::service
