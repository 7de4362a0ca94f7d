/*
 * Builds an application's signing identity from its own code signature and those of the components
 * nested in its bundle. read verifies the application and starts the record with its team and
 * groups; collectComponents then walks the component folders and calls itself for components
 * inside components, adding to that same record. Both get their facts from readCodeSignature,
 * which answers only for code whose signature verifies. A failure on the application gives no
 * identity at all, while a failure on a component just marks the record as incomplete.
 */
#include "safety/UninstallSigningIdentity.h"

#include <algorithm>

#include "platform/data/PathText.h"
#include "platform/data/Unicode.h"

namespace corvane::safety {

namespace {

using nlohmann::json;

// The path a file URL made from the text would name: trailing "/" dropped.
std::string urlPath(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

// The lower-cased text after the last "." of the last component.
std::string lowercasedExtension(std::string_view name) {
  const auto dot = name.rfind('.');
  // A name whose only "." is its first character, such as ".app", has no extension; "Tool.XPC"
  // gives "xpc".
  if (dot == std::string_view::npos || dot == 0) return {};
  return platform::lowercased(name.substr(dot + 1));
}

bool isComponentExtension(std::string_view name, std::span<const std::string_view> extensions) {
  const std::string extension = lowercasedExtension(name);
  if (extension.empty()) return false;
  // Only the name's side is lower-cased, so the list passed in must already be in lower case.
  return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

// The groups of an entitlements value; anything not shaped as a dictionary
// holding a list of texts gives none at all.
std::vector<std::string> entitledGroups(const json& information) {
  const auto entitlements = information.find(platform::signing_info::entitlements);
  if (entitlements == information.end() || !entitlements->is_object()) return {};
  const auto groups = entitlements->find(UninstallSigningIdentity::appGroupsEntitlement);
  if (groups == entitlements->end() || !groups->is_array()) return {};
  std::vector<std::string> texts;
  for (const auto& group : *groups) {
    // One entry that is not a text discards the groups collected so far, so a malformed list is
    // never used in part.
    if (!group.is_string()) return {};
    texts.push_back(group.get<std::string>());
  }
  return texts;
}

bool isAcceptedGroup(const std::string& group, const std::string& team) {
  if (!UninstallSigningIdentity::isValidIdentifier(group)) return false;
  // The "." after the team keeps a longer team with the same start apart: for team "AB12",
  // "AB12.shared" passes and "AB123.shared" does not. An empty team would accept any group
  // starting with ".", but readCodeSignature rules that out beforehand.
  return group.starts_with("group.") || group.starts_with(team + ".");
}

const std::string* textEntry(const json& information, std::string_view key) {
  const auto entry = information.find(key);
  if (entry == information.end() || !entry->is_string()) return nullptr;
  // The pointer leads into `information` and is valid only while that object lives unchanged.
  return entry->get_ptr<const std::string*>();
}

}  // namespace

bool UninstallSigningIdentity::isValidIdentifier(std::string_view text) {
  if (text.empty()) return false;
  // The test of the last character also rejects a bare "group." or "<team>." as an application
  // group.
  if (text.front() == '.' || text.back() == '.') return false;
  if (text.find("..") != std::string_view::npos) return false;
  // The allowed characters are ASCII, so a byte test covers every character.
  return text.find_first_not_of(allowedIdentifierCharacters) == std::string_view::npos;
}

std::optional<UninstallSigningIdentity::SignatureInfo> UninstallSigningIdentity::readCodeSignature(
    const std::string& path, platform::CodeSigning& signing, const platform::BundleContents& contents) {
  const std::string target = urlPath(path);
  // Code reached through a link counts as unreadable.
  if (contents.isIndirect(target)) return std::nullopt;

  const auto code = signing.staticCodeForPath(target);
  // Validity comes before the signing information is read, so identifier, team and groups are
  // never taken from a signature that failed to verify.
  if (!code || !signing.checkStaticValidity(*code)) return std::nullopt;
  const json information = signing.signingInformation(*code);
  if (!information.is_object()) return std::nullopt;

  const std::string* identifier = textEntry(information, platform::signing_info::identifier);
  if (identifier == nullptr || !isValidIdentifier(*identifier)) return std::nullopt;
  const std::string* team = textEntry(information, platform::signing_info::teamIdentifier);
  if (team == nullptr || team->empty()) return std::nullopt;

  // Copies identifier and team, because both pointers refer to the local `information`.
  SignatureInfo signature{*identifier, *team, {}};
  // A group that is not accepted is left out without failing the signature.
  for (auto& group : entitledGroups(information))
    if (isAcceptedGroup(group, *team)) signature.appGroups.insert(std::move(group));
  return signature;
}

std::optional<UninstallSigningIdentity> UninstallSigningIdentity::read(const std::string& applicationPath,
                                                                       std::string_view expectedBundleIdentifier,
                                                                       platform::CodeSigning& signing,
                                                                       const platform::BundleContents& contents) {
  const std::string bundle = urlPath(applicationPath);
  if (lowercasedExtension(platform::lastPathComponent(bundle)) != "app") return std::nullopt;
  const auto signature = readCodeSignature(bundle, signing, contents);
  // The comparison is exact, letter case included, unlike the test of the ".app" extension above.
  if (!signature || signature->identifier != expectedBundleIdentifier) return std::nullopt;

  // Starts with the application's own groups but an empty component list, so its own identifier
  // stays out of componentIDs.
  UninstallSigningIdentity identity{signature->teamID, {}, signature->appGroups, false, {}};
  collectComponents(bundle, componentDepth, componentFolders, componentExtensions, *signature, identity, signing,
                    contents);
  return identity;
}

void UninstallSigningIdentity::collectComponents(const std::string& bundle, int remainingDepth,
                                                 std::span<const std::string_view> folders,
                                                 std::span<const std::string_view> extensions,
                                                 const SignatureInfo& owner, UninstallSigningIdentity& identity,
                                                 platform::CodeSigning& signing,
                                                 const platform::BundleContents& contents) {
  using State = platform::BundleContents::Listing::State;
  for (const auto relative : folders) {
    const std::string folder = platform::appendingPathComponent(bundle, relative);
    // A linked folder is not listed, since its contents may lie outside the bundle; the flag
    // records the gap.
    if (contents.isIndirect(folder)) {
      identity.hasUnreadableComponents = true;
      continue;
    }
    const auto listing = contents.list(folder);
    if (listing.state != State::listed) {
      // Any other state that is not `listed` is passed over without the flag, so a bundle lacking
      // some of these folders still counts as fully examined.
      if (listing.state == State::unreadable) identity.hasUnreadableComponents = true;
      continue;
    }

    for (const auto& name : listing.names) {
      if (name.starts_with('.')) continue;  // hidden items are never examined
      if (!isComponentExtension(name, extensions)) continue;
      // Tested after the extension, so a folder without components does not set the flag. Starting
      // from a depth of 3, components on the first three levels are read, and one on the fourth
      // sets the flag.
      if (remainingDepth < 1) {
        identity.hasUnreadableComponents = true;
        continue;
      }
      const std::string component = platform::appendingPathComponent(folder, name);
      const auto signature =
          contents.isIndirect(component) ? std::nullopt : readCodeSignature(component, signing, contents);
      // A component that cannot be read is not descended into either, so the flag also stands for
      // whatever is nested in it.
      if (!signature) {
        identity.hasUnreadableComponents = true;
        continue;
      }
      // Compared with the application's team, not with that of the enclosing component: a
      // same-team component inside a foreign one still adds to componentIDs and appGroups.
      if (signature->teamID == owner.teamID) {
        identity.componentIDs.insert(signature->identifier);
        identity.appGroups.insert(signature->appGroups.begin(), signature->appGroups.end());
      } else {
        identity.foreignAppGroups.insert(signature->appGroups.begin(), signature->appGroups.end());
      }
      // Foreign components are descended into as well. `owner` and `identity` are passed on
      // unchanged, so all levels share one record, and its sets absorb duplicates.
      collectComponents(component, remainingDepth - 1, folders, extensions, owner, identity, signing, contents);
    }
  }
}

}  // namespace corvane::safety
