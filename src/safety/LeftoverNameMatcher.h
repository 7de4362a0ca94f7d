// Decides by name alone whether a file or folder name found in the user's
// Library belongs to an application. Pure functions over constant tables.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::safety::LeftoverNameMatcher {

// Words that mark an edition of an application, never a name.
const std::set<std::string>& editionWords();
// Words that never identify an application on their own (lower case).
const std::set<std::string>& genericWords();
// The characters that separate name tokens.
const std::set<char>& separators();
// Library folders inside which name matching may decide ownership.
const std::set<std::string>& matchableLibraryFolders();

// The lower-cased parts of the name between separators, without empty
// parts, edition words and parts made only of numeric characters.
std::vector<std::string> nameTokens(std::string_view name);

// The name tokens joined with nothing between them.
std::string nameKey(std::string_view name);

// Whether the candidate contains the non-empty bundle identifier, both
// lower-cased.
bool containsBundleID(std::string_view candidateName, std::string_view bundleIdentifier);

bool matches(std::string_view candidateName, std::string_view bundleIdentifier, std::string_view applicationName,
             const std::optional<std::string>& vendorName);

bool matchesVendorName(std::string_view candidateName, const std::optional<std::string>& vendorName);

// Words of a name split at case changes and letter/digit boundaries, lower
// case, keeping edition words, generic words and numbers.
std::vector<std::string> wordTokens(std::string_view name);

// Runs of ASCII digits joined by "." or "_", in order, "_" written as ".".
std::vector<std::string> versionNumbers(std::string_view name);

// Whether the lower-cased name begins with "com.apple." or contains
// ".com.apple.".
bool isAppleName(std::string_view name);

}  // namespace corvane::safety::LeftoverNameMatcher
